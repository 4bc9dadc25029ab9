// Records what the window would have shown, without a modal loop.
#pragma once

#include "Dialogs.h"

#include <QDialog>

#include <functional>
#include <vector>

class RecordingDialogs final : public TDialogs
{
public:
    struct Shown
    {
        QString title;
        QString text;
        Icon icon;
        bool operator==(const Shown &) const = default;
    };

    void Message(QWidget *, const QString &title, const QString &text, Icon icon) override
    {
        messages.push_back({ title, text, icon });
    }
    QString ChooseFileName(QWidget *, const QString &title, const QString &start) override
    {
        fileDialogs.push_back({ title, start });
        return nextFileName;
    }
    QString ChooseFileToSend(QWidget *, const QString &title, const QString &folder) override
    {
        fileDialogs.push_back({ title, folder });
        return nextFileName;
    }
    QString ChooseFileToSave(QWidget *, const QString &title, const QString &folder,
        const QString &, const QString &) override
    {
        fileDialogs.push_back({ title, folder });
        return nextFileName;
    }
    bool OpenUrl(const QUrl &url) override
    {
        urls.push_back(url);
        return true;
    }
    // Shows the dialog without a modal loop and lets the test act as the user; the answer is
    // what the user's clicks and keys made it, Rejected when the user did nothing.
    int Exec(QDialog &dialog) override
    {
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        if (user)
            user(dialog);
        dialog.hide();
        return dialog.result();
    }

    std::vector<Shown> messages;
    std::vector<std::pair<QString, QString>> fileDialogs; // title, starting name or folder
    QString nextFileName; // what the user picks; empty for Cancel
    std::vector<QUrl> urls;
    std::function<void(QDialog &)> user; // what the user does in a dialog that Exec shows
};

inline std::ostream &operator<<(std::ostream &out, const RecordingDialogs::Shown &shown)
{
    return out << '[' << shown.title.toStdString() << "] " << shown.text.toStdString() << " icon "
               << int(shown.icon);
}
