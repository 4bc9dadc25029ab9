// The row under the receive area: how plain text goes out and is shown (line ending, encoding),
// time stamps, frames by pause, text beside hex, the send history, sending a file and BREAK. The
// window reads the options from it; the row runs the history, the file transfer and BREAK itself,
// its handlers through the window's TDialogs::Guard.
#pragma once

#include "Dialogs.h"
#include "SendData.h"
#include "SendHistory.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QToolButton;
class TFileSend;
class TPortSession;
class TThreadWake;

class TOptionRow : public QWidget
{
    Q_OBJECT
public:
    // What of the window the row works with; all of it outlives the row's use of it.
    struct Window
    {
        TDialogs &dialogs;
        TPortSession &session; // the port, whether it is ready, and its writer
        QLineEdit &sendEdit; // the send box: Up and Down walk the history
        QCheckBox &hexSend; // set with a recalled text
        // Shows a line among the received ones saying what went out (a file transfer began or
        // ended); called only while "显示发送" is on.
        std::function<void(const QString &note)> sentNote;
    };

    TOptionRow(const Window &window, QWidget *parent);
    ~TOptionRow() override;

    QComboBox *cbLineEnd;
    QComboBox *cbEncoding;
    QCheckBox *chbTimeStamp;
    // What goes out shown among what comes in ("显示发送").
    QCheckBox *chbShowSent;
    // Frames by pause ("分帧") and the pause.
    QCheckBox *chbFrames;
    QSpinBox *speFramePause;
    // With hex shown, the same bytes as text beside it ("附加文本"); the window enables it while
    // hex is shown.
    QCheckBox *chbAppendText;
    QToolButton *btnHistory;
    // Options of the send box that the row has no room for: the window puts them beside the box.
    // The checksum appended to its sends and what it comes to for its text; the toggle of the
    // command list and of the automatic replies.
    QComboBox *cbChecksum;
    QLabel *lblChecksumBytes;
    QToolButton *btnCommands;
    QToolButton *btnReplies;
    QProgressBar *pbSendFile;
    QPushButton *btnSendFile;
    QPushButton *btnBreak;
    QSpinBox *speBreakMs;

    TLineEnding LineEnding() const;
    TTextEncoding Encoding() const;
    TChecksum Checksum() const;
    // The pause of frames by pause while they are on.
    std::optional<std::chrono::milliseconds> FramePause() const;
    // How the send box's text goes out: its hex setting with the row's options.
    TSendFormat SendFormat() const;
    // The checksums' items, as cbChecksum lists them.
    static void AddChecksums(QComboBox *box);
    // The controls in the row that take the focus, in tab order.
    QList<QWidget *> FocusOrder() const;

    // A text went out from the send box or the command list: it goes first in the history, which
    // is saved a moment after it last changed, never on the way of a send.
    void Sent(const QString &text, bool hex);
    const TSendHistory &History() const { return history_; }
    // The history list as the drop-down shows it; the actions recall their texts.
    QMenu *HistoryMenu() const { return historyMenu_; }

    bool FileSending() const { return bool(fileSend_); }
    // Call after the port closed (the user, a new port name, or its device went away): a file
    // transfer ends, and what to tell the user of it (how much went out) is returned for the
    // window's own message on the close, so that one box says it all; nothing without a transfer.
    QString PortClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void connectHandlers();
    void fillHistoryMenu();
    void showChecksum();
    void recall(const TSendHistory::Entry &entry);
    void btnSendFileClick();
    void btnBreakClick();
    void fileProgress();
    // "已发出 N 字节，共 M 字节。" of the file going out.
    QString howFar() const;
    // Back to idle; how it ended goes among the received lines while sent data shows there, and
    // in a message box with icon unless there is none.
    void endFileSend(
        const QString &how, std::optional<TDialogs::Icon> icon = TDialogs::Icon::Warning);
    void noteSent(const QString &note);

    Window window_;
    TSendHistory history_;
    TSettingsSaver historySaver_; // after history_, which it writes when it goes
    QMenu *historyMenu_;
    // The writing thread's news of the file's blocks.
    TThreadWake *fileWake_;
    std::unique_ptr<TFileSend> fileSend_;
    QString fileFolder_; // where the file dialog starts
};
