// Keeps the main window's remembered settings (Preferences.h): puts them into the window when it
// starts and saves them a moment after they change, so that typing or dragging saves once, and
// when the program ends.
//
// What the window is told on the command line holds for this run only: as long as the port or
// the speed is the one given there, the remembered one is what is saved. Repeat sending is never
// remembered, and a remembered "保存到文件" opens no file: the next send click does.
//
// A settings file that is not read (SetAsideUnreadSettings) is put aside at start, and the user
// is told once, when the window is up, where it went.
//
// The keeper gives the window its choice of interface language (LanguageMenu.h), which ticks the
// language of this run; what the user chooses there is saved for the next start, and only that:
// a --lang of the command line is not.
#pragma once

#include "Language.h"
#include "Preferences.h"

#include <QObject>
#include <QTimer>

#include <optional>

class TDialogs;
class TLanguageMenu;
class TfrmMain;

class TPreferenceKeeper : public QObject
{
    Q_OBJECT
public:
    // Values of the command line, for this run.
    struct Overrides
    {
        std::optional<QString> port;
        std::optional<int> baud;
        std::optional<TLanguage> language;
    };
    static constexpr int SaveDelayMs = 1000;

    // Reads file into form, places form on the screens and puts the overrides on top; what to
    // tell the user goes through dialogs.
    TPreferenceKeeper(TfrmMain &form, TDialogs &dialogs, QString file, Overrides overrides = {});

    // Writes what changed now. False when it could not be written: a moment later when another
    // instance held the file's lock, otherwise the next change or the end of the program tries
    // again.
    bool Save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool save(int lockWaitMs);
    void apply(const TPreferences &prefs);
    TPreferences collect() const;

    // Says what became of a settings file that was not read.
    void tellUnread(const TUnreadSettings &unread);

    TfrmMain &form_;
    TLanguageMenu *languages_;
    TDialogs &dialogs_;
    const QString file_;
    const Overrides overrides_;
    TPreferences saved_; // what the file holds, as far as this instance knows
    std::optional<TLanguage> chosen_; // in the window, for the next start
    QTimer delay_;
};
