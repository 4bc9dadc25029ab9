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
class TCommandDialog : public TEntryDialogOf<TCommand>
{
    Q_OBJECT
public:
    TCommandDialog(const TCommand &command, TTextEncoding encoding, TDialogs &dialogs,
        Refusal refusal, QWidget *parent);

    QLineEdit *edtName;
    // The command's text and how it goes out.
    TSendFields *fields;

    // The command as the user left it.
    TCommand Entry() const override;

protected:
    QWidget *Mend() const override;
};

class TCommandPanel : public TListPanel<TCommandList, TCommandDialog>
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
    TTextEncoding encoding() const override { return window_.encoding(); }
    void fill(int row) override;

private:
    void buildControls();
    void connectHandlers();
    void btnRunCommandsClick();
    void sequenceStep(size_t index, int round);
    void sequenceFinished();
    void updateButtons();

    Window window_;
    TCommandSequence sequence_;
};
