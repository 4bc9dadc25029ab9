#include "LanguageMenu.h"

#include <QActionGroup>

TLanguageMenu::TLanguageMenu(QWidget &window)
    : QMenu(tr("界面语言"), &window)
{
    setObjectName("mnuLanguage");
    auto *group = new QActionGroup(this);
    // Each language under its own name in the language of the window.
    const QString names[] = { tr("中文"), tr("English") };
    for (size_t i = 0; i < std::size(actions_); ++i) {
        actions_[i] = group->addAction(names[i]);
        actions_[i]->setCheckable(true);
        addAction(actions_[i]);
        connect(actions_[i], &QAction::triggered, this, [this, i] { emit Changed(TLanguage(i)); });
    }
    actions_[0]->setChecked(true);
    window.addAction(menuAction());
    window.setContextMenuPolicy(Qt::ActionsContextMenu);
}

TLanguage TLanguageMenu::Chosen() const
{
    for (size_t i = 0; i < std::size(actions_); ++i)
        if (actions_[i]->isChecked())
            return TLanguage(i);
    return TLanguage::Chinese;
}

void TLanguageMenu::Choose(TLanguage language)
{
    actions_[size_t(language)]->setChecked(true);
}
