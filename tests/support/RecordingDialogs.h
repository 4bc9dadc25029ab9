// Records what the window would have shown, without a modal loop.
#pragma once

#include "Dialogs.h"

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
    bool OpenUrl(const QUrl &url) override
    {
        urls.push_back(url);
        return true;
    }

    std::vector<Shown> messages;
    std::vector<std::pair<QString, QString>> fileDialogs; // title, starting name
    QString nextFileName; // what the user picks; empty for Cancel
    std::vector<QUrl> urls;
};

inline std::ostream &operator<<(std::ostream &out, const RecordingDialogs::Shown &shown)
{
    return out << '[' << shown.title.toStdString() << "] " << shown.text.toStdString() << " icon "
               << int(shown.icon);
}
