#include "NamedComboBox.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>

namespace {

// What Qt gives a combo box that cannot be edited (its list as the one child, the actions that
// open it), named by the widget's accessible name.
class TNamedComboAccessible : public QAccessibleWidget
{
public:
    explicit TNamedComboAccessible(QComboBox *box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? box()->currentText() : QAccessibleWidget::text(t);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == box()->view() ? 0 : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view()->isVisible();
        return s;
    }

    QStringList actionNames() const override { return { showMenuAction(), pressAction() }; }
    void doAction(const QString &action) override
    {
        if (action != showMenuAction() && action != pressAction())
            return;
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }
};

QAccessibleInterface *namedComboFactory(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(TNamedComboBox::staticMetaObject.className()))
        return new TNamedComboAccessible(static_cast<QComboBox *>(object));
    return nullptr;
}

} // namespace

TNamedComboBox::TNamedComboBox(const QString &accessibleName, QWidget *parent)
    : QComboBox(parent)
{
    [[maybe_unused]] static const bool installed
        = (QAccessible::installFactory(namedComboFactory), true);
    setAccessibleName(accessibleName);
}
