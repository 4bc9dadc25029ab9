// The window's choice of interface language: "界面语言" in the main window's context menu (the
// right button on any part of the window without a menu of its own), with "中文" and "English".
// The choice is the language of the next start, which the settings file keeps.
#pragma once

#include "Language.h"

#include <QMenu>

#include <iterator>

class QAction;

class TLanguageMenu : public QMenu
{
    Q_OBJECT
public:
    // Puts itself into window's context menu.
    explicit TLanguageMenu(QWidget &window);

    TLanguage Chosen() const;
    // Ticks the language without a Changed signal.
    void Choose(TLanguage language);

signals:
    // The user chose another language.
    void Changed(TLanguage language);

private:
    QAction *actions_[std::size(LanguageNames)];
};
