// The command list under the send box: named commands, each sent with one click, Ctrl+1 to Ctrl+9
// for the first nine, or all in order with a pause between them, once or a number of times.
// Commands are added, edited (TCommandDialog), removed and moved here, kept in the settings file
// at each change, and exported to and imported from command files (CommandList.h). What a command
// sends goes out the send box's way, through the window. The logic is in TCommandList and
// TCommandSequence; this is their widgets.
#pragma once

#include "CommandList.h"
#include "CommandSequence.h"
#include "Dialogs.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class TPortSession;

// Adds or edits one command.
class TCommandDialog : public QDialog
{
    Q_OBJECT
public:
    // refusal says why a command cannot be taken (TCommandList::Refusal); the dialog stays open
    // with the message until the user mends it or cancels.
    TCommandDialog(const TCommand &command, TTextEncoding encoding, TDialogs &dialogs,
        std::function<QString(const TCommand &)> refusal, QWidget *parent);

    QLineEdit *edtName;
    QLineEdit *edtText;
    QCheckBox *chkHex;
    QComboBox *cbEnding;
    QComboBox *cbChecksum;
    QLabel *lblChecksumBytes;

    TCommand Command() const;
    void accept() override;

private:
    void showChecksum();

    TTextEncoding encoding_;
    TDialogs &dialogs_;
    std::function<QString(const TCommand &)> refusal_;
};

class TCommandPanel : public QWidget
{
    Q_OBJECT
public:
    // What of the window the panel works with; all of it outlives the panel.
    struct Window
    {
        TDialogs &dialogs;
        TPortSession &session; // its closing ends a sequence
        // Sends as the send box does (TfrmMain::SendText); false when nothing went out.
        std::function<bool(const QString &text, const TSendFormat &format)> send;
        std::function<TTextEncoding()> encoding; // the window's, for plain-text commands
    };

    TCommandPanel(const Window &window, QWidget *parent);

    QListWidget *lstCommands;
    QPushButton *btnAddCommand;
    QPushButton *btnEditCommand;
    QPushButton *btnRemoveCommand;
    QPushButton *btnCommandUp;
    QPushButton *btnCommandDown;
    QPushButton *btnImportCommands;
    QPushButton *btnExportCommands;
    QPushButton *btnRunCommands; // "按顺序发送", "停止" while a sequence runs
    QSpinBox *speCommandDelay;
    QSpinBox *speCommandRounds;
    QLabel *lblSequence;

    const TCommandList &Commands() const { return list_; }
    // Sends command index now; false when it did not go out.
    bool SendCommand(size_t index);
    bool SequenceRunning() const { return sequence_.Running(); }
    // The controls that take the focus, in tab order.
    QList<QWidget *> FocusOrder() const;

private:
    void buildControls();
    void connectHandlers();
    // Shows the list anew, with row selected.
    void fill(int row);
    int current() const;
    // Keeps the list in the settings file after a change, and shows it with row selected.
    void changed(int row);
    // The dialog for command; true, with command as the user left it, when accepted.
    bool edit(TCommand &command, std::optional<size_t> replacing);
    void btnAddCommandClick();
    void btnEditCommandClick();
    void btnRemoveCommandClick();
    void move(bool up);
    void btnImportCommandsClick();
    void btnExportCommandsClick();
    void btnRunCommandsClick();
    void sequenceStep(size_t index, int round);
    void sequenceFinished();
    void updateButtons();

    Window window_;
    TCommandList list_;
    TSettingsSaver listSaver_; // after list_, which it writes when it goes
    TCommandSequence sequence_;
    QString folder_; // where the file dialogs start
    bool toldUnsaved_ = false;
};
