// The command list under the send box: named commands, each sent with one click, Ctrl+1 to Ctrl+9
// for the first nine, or all in order with a pause between them, once or a number of times.
// Commands are added, edited (TCommandDialog), removed and moved here, kept in the settings file
// at each change, and exported to and imported from command files (CommandList.h). What a command
// sends goes out the send box's way, through the window. The logic is in TCommandList and
// TCommandSequence; this is their widgets.
#pragma once

#include "CommandList.h"
#include "CommandSequence.h"
#include "EntryPanel.h"

#include <QDialog>

#include <functional>

class QLabel;
class QSpinBox;
class TPortSession;

// Adds or edits one command.
class TCommandDialog : public TEntryDialog
{
    Q_OBJECT
public:
    // refusal says why a command cannot be taken (TCommandList::Refusal); the dialog stays open
    // with the message until the user mends it or cancels.
    TCommandDialog(const TCommand &command, TTextEncoding encoding, TDialogs &dialogs,
        std::function<QString(const TCommand &)> refusal, QWidget *parent);

    QLineEdit *edtName;
    // The command's text and how it goes out.
    TSendFields *fields;
    QLineEdit *edtText;
    QCheckBox *chkHex;
    QComboBox *cbEnding;
    QComboBox *cbChecksum;
    QLabel *lblChecksumBytes;

    // The command as the user left it.
    TCommand Entry() const;
    void accept() override;

private:
    std::function<QString(const TCommand &)> refusal_;
};

class TCommandPanel : public TEntryPanel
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

protected:
    Words words() const override;
    size_t count() const override { return list_.Size(); }
    void addEntry() override { addIn<TCommandDialog>(list_, window_.encoding()); }
    void editEntry(size_t index) override
    {
        editIn<TCommandDialog>(list_, index, window_.encoding());
    }
    void removeEntry(size_t index) override { list_.Remove(index); }
    void moveEntry(size_t index, bool up) override { list_.Move(index, up); }
    void fill(int row) override;
    void save(QSettings &settings) const override { list_.Save(settings); }
    QByteArray toFile() const override { return list_.ToFile(); }
    QString import(const QByteArray &file, size_t *added) override
    {
        return list_.Import(file, added);
    }

private:
    void buildControls();
    void connectHandlers();
    void btnRunCommandsClick();
    void sequenceStep(size_t index, int round);
    void sequenceFinished();
    void updateButtons();

    Window window_;
    TCommandList list_;
    TCommandSequence sequence_;
};
