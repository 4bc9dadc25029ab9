// The automatic replies beside the command list: the rules in order, each with how often it
// answered, the switch that turns replying on and off, and the same editing and sharing of files
// as the command list (ReplyRules.h). The logic is in TReplyRules and TAutoReply; this is their
// widgets.
#pragma once

#include "AutoReply.h"
#include "EntryPanel.h"
#include "ReplyRules.h"

#include <QDialog>

#include <functional>

class QSpinBox;

// Adds or edits one rule.
class TReplyDialog : public TEntryDialogOf<TReplyRule>
{
    Q_OBJECT
public:
    TReplyDialog(const TReplyRule &rule, TTextEncoding encoding, TDialogs &dialogs, Refusal refusal,
        QWidget *parent);

    QLineEdit *edtName;
    QLineEdit *edtMatch;
    QCheckBox *chkMatchHex;
    QComboBox *cbMatchKind; // exactly, or starts with
    // The reply and how it goes out.
    TSendFields *reply;
    QSpinBox *speDelay;

    // The rule as the user left it.
    TReplyRule Entry() const override;

protected:
    QWidget *Mend() const override;
};

class TReplyPanel : public TListPanel<TReplyRules, TReplyDialog>
{
    Q_OBJECT
public:
    // What of the window the panel works with; all of it outlives the panel.
    struct Window
    {
        TDialogs &dialogs;
        TAutoReply &replies;
        std::function<TTextEncoding()> encoding; // the window's
    };

    TReplyPanel(const Window &window, QWidget *parent);

    QCheckBox *chkReplies; // the switch
    QListWidget *lstReplies;
    QPushButton *btnAddReply;
    QPushButton *btnEditReply;
    QPushButton *btnRemoveReply;
    QPushButton *btnReplyUp;
    QPushButton *btnReplyDown;
    QPushButton *btnImportReplies;
    QPushButton *btnExportReplies;

    const TReplyRules &Rules() const { return list_; }
    // The controls that take the focus, in tab order.
    QList<QWidget *> FocusOrder() const;

protected:
    Words words() const override;
    TTextEncoding encoding() const override { return window_.encoding(); }
    void fill(int row) override;

private:
    void buildControls();
    // What the list shows of rule index, its count included.
    QString describe(size_t index) const;

    Window window_;
};
