// What the panels of the lists the user keeps share (the command list, the automatic replies):
// the list beside a column of buttons that add, edit, remove and move its entries and share it as
// a file, and each change kept in the settings file at once; and the fields of a text to send, as
// a command and a reply have one. What an entry is, how it shows and what the panel does with it
// is the derived panel's; the logic is in the lists themselves (EntryList.h).
#pragma once

#include "Dialogs.h"
#include "SendData.h"

#include <QDialog>
#include <QObject>
#include <QWidget>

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
    virtual void save(QSettings &settings) const = 0;
    virtual QByteArray toFile() const = 0;
    // Adds the entries of a file; why not, with the list as it was.
    virtual QString import(const QByteArray &file, size_t *added) = 0;

    // The add and edit buttons' work over list: Dialog edits an entry (its Entry() gives it
    // back) and refuses what list refuses.
    template <typename Dialog, typename List> void addIn(List &list, TTextEncoding encoding)
    {
        typename List::Entry entry;
        if (!ask<Dialog>(list, entry, std::nullopt, encoding))
            return;
        list.Add(entry);
        changed(int(list.Size()) - 1);
    }
    template <typename Dialog, typename List>
    void editIn(List &list, size_t index, TTextEncoding encoding)
    {
        typename List::Entry entry = list[index];
        if (!ask<Dialog>(list, entry, index, encoding))
            return;
        list.Replace(index, entry);
        changed(int(index));
    }

    // The row selected, or -1.
    int current() const;
    // Shows the entries with row selected and keeps them in the settings file; says once a run
    // when that fails.
    void changed(int row);

    TDialogs &dialogs_;

private:
    template <typename Dialog, typename List>
    bool ask(const List &list, typename List::Entry &entry, std::optional<size_t> replacing,
        TTextEncoding encoding)
    {
        Dialog dialog(
            entry, encoding, dialogs_,
            [&](const typename List::Entry &e) { return list.Refusal(e, replacing); }, this);
        if (dialogs_.Exec(dialog) != QDialog::Accepted)
            return false;
        entry = dialog.Entry();
        return true;
    }
    void edit();
    void remove();
    void move(bool up);
    void importFile();
    void exportFile();

    QListWidget *list_ = nullptr;
    QString folder_; // where the file dialogs start
    bool toldUnsaved_ = false;
};
