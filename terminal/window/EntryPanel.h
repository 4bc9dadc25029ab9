// What the panels of the lists the user keeps share (the command list, the automatic replies):
// the list beside a column of buttons that add, edit, remove and move its entries and share it as
// a file, and each change kept in the settings file; and the fields of a text to send, as
// a command and a reply have one. What an entry is, how it shows and what the panel does with it
// is the derived panel's; the logic is in the lists themselves (EntryList.h).
#pragma once

#include "Dialogs.h"
#include "Preferences.h"
#include "SendData.h"

#include <QDialog>
#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSettings;

// The text of a command or a reply, hex or not, its line ending, its checksum and what the
// checksum comes to, as a dialog's rows; the line ending only for plain text.
class TSendFields : public QObject
{
    Q_OBJECT
public:
    TSendFields(const QString &text, const TSendFormat &format, QWidget *parent);

    QLineEdit *edtText;
    QCheckBox *chkHex;
    QComboBox *cbEnding;
    QComboBox *cbChecksum;
    QLabel *lblChecksumBytes;

    // The rows: text (under textLabel), hex, line ending, checksum.
    void AddRows(QFormLayout *form, const QString &textLabel);
    TSendFormat Format() const;

private:
    void showChecksum();

    TTextEncoding encoding_;
};

// A dialog that adds or edits an entry, and stays open with a message while its entry is refused.
class TEntryDialog : public QDialog
{
    Q_OBJECT
protected:
    TEntryDialog(TDialogs &dialogs, QWidget *parent);
    // Puts form above OK and Cancel.
    void lay(QFormLayout *form, int width);
    // Accepts, unless why says something: then tells it and puts the focus on focus.
    void acceptUnless(const QString &why, QWidget *focus);

    TDialogs &dialogs_;
};

// The dialog of one kind of entry: what it shows is the derived dialog's, which gives the entry
// as the user left it (Entry) and the field to mend when it is refused (Mend).
template <typename EntryType> class TEntryDialogOf : public TEntryDialog
{
public:
    // Why an entry cannot be taken (the list's Refusal): the dialog stays open with the message
    // until the user mends it or cancels.
    using Refusal = std::function<QString(const EntryType &)>;

    virtual EntryType Entry() const = 0;
    void accept() override { acceptUnless(refusal_(Entry()), Mend()); }

protected:
    TEntryDialogOf(TDialogs &dialogs, Refusal refusal, QWidget *parent)
        : TEntryDialog(dialogs, parent)
        , refusal_(std::move(refusal))
    {
    }
    virtual QWidget *Mend() const = 0;

private:
    Refusal refusal_;
};

class TEntryPanel : public QWidget
{
    Q_OBJECT
protected:
    // The texts that name the panel's list in its file dialogs and messages.
    struct Words
    {
        QString importTitle;
        QString exportTitle;
        QString fileFilter; // "命令列表 (*.json)"
        QString tooLarge; // why a file over 1 MiB is refused
        QString refused; // %1 the file, %2 why
        QString imported; // %1 the file, %2 how many entries were new
        QString unsaved; // %1 the settings file
    };
    struct Buttons
    {
        QPushButton *add, *edit, *remove, *up, *down, *import, *exportFile;
    };

    TEntryPanel(TDialogs &dialogs, QWidget *parent);

    // A button of the column.
    QPushButton *button(const QString &caption, const char *name, const QString &tip);
    // Lays out list beside buttons and connects them: add and edit to the derived panel's
    // addEntry and editEntry, the others to what they do here.
    QLayout *listWithButtons(QListWidget *list, const Buttons &buttons);

    // The derived panel's list.
    virtual Words words() const = 0;
    virtual size_t count() const = 0;
    virtual void addEntry() = 0;
    virtual void editEntry(size_t index) = 0;
    virtual void removeEntry(size_t index) = 0;
    virtual void moveEntry(size_t index, bool up) = 0;
    // Shows the entries anew with row selected.
    virtual void fill(int row) = 0;
    // Writes the list to the settings file now, or a moment later while another instance holds it.
    virtual void keep() = 0;
    virtual QByteArray toFile() const = 0;
    // Adds the entries of a file; why not, with the list as it was.
    virtual QString import(const QByteArray &file, size_t *added) = 0;

    // The row selected, or -1.
    int current() const;
    // Shows the entries with row selected and keeps them in the settings file.
    void changed(int row);
    // Says once a run that the list could not be written to the settings file.
    void unsaved();

    TDialogs &dialogs_;

private:
    void edit();
    void remove();
    void move(bool up);
    void importFile();
    void exportFile();

    QListWidget *view_ = nullptr;
    QString folder_; // where the file dialogs start
    bool toldUnsaved_ = false;
};

// A panel over one list (List, a TEntryList) whose entries Dialog (a TEntryDialogOf) adds and
// edits.
template <typename List, typename Dialog> class TListPanel : public TEntryPanel
{
protected:
    using TEntryPanel::TEntryPanel;

    // The encoding of plain text in the dialog.
    virtual TTextEncoding encoding() const = 0;

    size_t count() const override { return list_.Size(); }
    void addEntry() override
    {
        typename List::Entry entry;
        if (!ask(entry, std::nullopt))
            return;
        list_.Add(entry);
        changed(int(list_.Size()) - 1);
    }
    void editEntry(size_t index) override
    {
        typename List::Entry entry = list_[index];
        if (!ask(entry, index))
            return;
        list_.Replace(index, entry);
        changed(int(index));
    }
    void removeEntry(size_t index) override { list_.Remove(index); }
    void moveEntry(size_t index, bool up) override { list_.Move(index, up); }
    void keep() override { saver_.Now(); }
    QByteArray toFile() const override { return list_.ToFile(); }
    QString import(const QByteArray &file, size_t *added) override
    {
        return list_.Import(file, added);
    }

    List list_;

private:
    TSettingsSaver saver_ { PreferencesFile(),
        [this](QSettings &settings) { list_.Save(settings); },
        [this] { unsaved(); } }; // after list_, which it writes when it goes

    // The dialog for entry; true, with entry as the user left it, when accepted.
    bool ask(typename List::Entry &entry, std::optional<size_t> replacing)
    {
        Dialog dialog(
            entry, encoding(), dialogs_,
            [&](const typename List::Entry &e) { return list_.Refusal(e, replacing); }, this);
        if (dialogs_.Exec(dialog) != QDialog::Accepted)
            return false;
        entry = dialog.Entry();
        return true;
    }
};
