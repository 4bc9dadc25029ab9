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
class TReplyDialog : public TEntryDialog
{
    Q_OBJECT
public:
    // refusal says why a rule cannot be taken (TReplyRules::Refusal); the dialog stays open with
    // the message until the user mends it or cancels.
    TReplyDialog(const TReplyRule &rule, TTextEncoding encoding, TDialogs &dialogs,
        std::function<QString(const TReplyRule &)> refusal, QWidget *parent);

    QLineEdit *edtName;
    QLineEdit *edtMatch;
    QCheckBox *chkMatchHex;
    QComboBox *cbMatchKind; // exactly, or starts with
    // The reply and how it goes out.
    TSendFields *reply;
    QSpinBox *speDelay;

    // The rule as the user left it.
    TReplyRule Entry() const;
    void accept() override;

private:
    std::function<QString(const TReplyRule &)> refusal_;
};

class TReplyPanel : public TEntryPanel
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
    size_t count() const override { return list_.Size(); }
    void addEntry() override { addIn<TReplyDialog>(list_, window_.encoding()); }
    void editEntry(size_t index) override
    {
        editIn<TReplyDialog>(list_, index, window_.encoding());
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
    // What the list shows of rule index, its count included.
    QString describe(size_t index) const;

    Window window_;
    TReplyRules list_;
};
