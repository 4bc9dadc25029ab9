// The interface language: the window, its settings dialog and its plot window in English with no
// Chinese left in any text a user sees or hears, Chinese by default whatever the locale, and the
// window's choice of language kept for the next start.

#include "Language.h"
#include "Config.h"
#include "ConfigHome.h"
#include "KeptWindow.h"
#include "LanguageMenu.h"
#include "MainForm.h"
#include "PreferenceKeeper.h"
#include "RecordingDialogs.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <qcustomplot.h>

#include <gtest/gtest.h>

namespace {

bool chinese(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x4e00 && u <= 0x9fff) || (u >= 0x3000 && u <= 0x303f)
            || (u >= 0xff00 && u <= 0xffef);
    });
}

// Every text of every widget of the application that a user reads or a screen reader speaks,
// each with where it was found. Generic on purpose: controls added later are walked as well.
QStringList visibleTexts()
{
    QStringList texts;
    auto add = [&](const QObject *where, const char *what, const QString &text) {
        if (!text.isEmpty())
            texts << QStringLiteral("%1 %2 %3: %4")
                         .arg(where->metaObject()->className(), where->objectName(), what, text);
    };
    auto addAction = [&](const QAction *action) {
        add(action, "text", action->text());
        add(action, "tooltip", action->toolTip());
        add(action, "status tip", action->statusTip());
        add(action, "what's this", action->whatsThis());
    };
    for (const QWidget *w : QApplication::allWidgets()) {
        add(w, "window title", w->windowTitle());
        add(w, "tooltip", w->toolTip());
        add(w, "status tip", w->statusTip());
        add(w, "what's this", w->whatsThis());
        add(w, "accessible name", w->accessibleName());
        add(w, "accessible description", w->accessibleDescription());
        for (const QAction *action : w->actions())
            addAction(action);
        if (auto *b = qobject_cast<const QAbstractButton *>(w))
            add(w, "text", b->text());
        if (auto *l = qobject_cast<const QLabel *>(w))
            add(w, "text", l->text());
        if (auto *g = qobject_cast<const QGroupBox *>(w))
            add(w, "title", g->title());
        if (auto *e = qobject_cast<const QLineEdit *>(w)) {
            add(w, "text", e->text());
            add(w, "placeholder", e->placeholderText());
        }
        if (auto *e = qobject_cast<const QPlainTextEdit *>(w))
            add(w, "placeholder", e->placeholderText());
        if (auto *c = qobject_cast<const QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                add(w, "item", c->itemText(i));
        if (auto *s = qobject_cast<const QAbstractSpinBox *>(w))
            add(w, "special value", s->specialValueText());
        if (auto *s = qobject_cast<const QSpinBox *>(w)) {
            add(w, "prefix", s->prefix());
            add(w, "suffix", s->suffix());
        }
        if (auto *s = qobject_cast<const QDoubleSpinBox *>(w)) {
            add(w, "prefix", s->prefix());
            add(w, "suffix", s->suffix());
        }
        if (auto *p = qobject_cast<const QProgressBar *>(w))
            add(w, "format", p->format());
        if (auto *m = qobject_cast<const QMenu *>(w))
            add(w, "title", m->title());
        if (auto *s = qobject_cast<const QStatusBar *>(w))
            add(w, "message", s->currentMessage());
        if (auto *plot = qobject_cast<const QCustomPlot *>(w))
            for (const QCPAxis *axis : plot->axisRect()->axes())
                add(w, "axis label", axis->label());
    }
    return texts;
}

QStringList chineseTexts()
{
    QStringList found = visibleTexts();
    found.removeIf([](const QString &text) { return !chinese(text.section(": ", 1)); });
    return found;
}

// What a user meets first: the window, its settings dialog as the port button shows it, the plot
// window, the view stopped, and a send with the port closed.
void lookAround(KeptWindow &w)
{
    w.cfg->show();
    w.form->btnPlot->click();
    w.form->btnStopView->click();
    w.form->btnSend->click();
    QApplication::processEvents();
}

class LanguageTest : public ::testing::Test
{
protected:
    ConfigHome home;
    const QString file = PreferencesFile();
};

TEST_F(LanguageTest, EnglishLeavesNoChineseInTheWindowItsDialogsAndMessages)
{
    ASSERT_TRUE(UseLanguage(TLanguage::English));
    KeptWindow w(file);
    w.form->show();
    lookAround(w);

    EXPECT_EQ(w.form->windowTitle(), "Serial Debug");
    EXPECT_EQ(w.cfg->windowTitle(), "Port Settings");
    EXPECT_EQ(w.form->btnOpen->text(), "Open");
    EXPECT_EQ(chineseTexts(), QStringList());
    ASSERT_FALSE(w.dialogs.messages.empty());
    for (const RecordingDialogs::Shown &shown : w.dialogs.messages) {
        EXPECT_FALSE(chinese(shown.title)) << shown.title.toStdString();
        EXPECT_FALSE(chinese(shown.text)) << shown.text.toStdString();
    }

    // And back: Chinese takes the translation away again.
    ASSERT_TRUE(UseLanguage(TLanguage::Chinese));
    KeptWindow again(file);
    EXPECT_EQ(again.form->windowTitle(), "串口调试");
}

TEST_F(LanguageTest, ChineseByDefaultWhateverTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_FALSE(LoadPreferences(file).language);
    KeptWindow w(file);
    lookAround(w);

    EXPECT_EQ(w.form->windowTitle(), "串口调试");
    EXPECT_EQ(w.cfg->windowTitle(), "通讯设置");
    EXPECT_EQ(w.form->btnOpen->text(), "打开端口");
    // The walk sees every kind of text the English test checks.
    const QString found = chineseTexts().join('\n');
    for (const char *text : { "window title: 通讯设置", "text: 打开端口", "text: 自动重连",
             "window title: 波形", "title: 界面语言", "tooltip: 打开端口以来收到和发出的字节数",
             "accessible name: 端口状态", "item: 无", "axis label: 样本", "suffix:  毫秒",
             "title:  端口设置 ", "text: 端口已关闭" })
        EXPECT_TRUE(found.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(w.dialogs.messages.at(0).title, "提示");
    auto *menu = w.form->findChild<TLanguageMenu *>();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->Chosen(), TLanguage::Chinese);
}

// The context menu of the window offers the language; the choice is saved for the next start
// and the user is told when it takes effect.
TEST_F(LanguageTest, TheWindowsChoiceIsKeptForTheNextStart)
{
    {
        KeptWindow w(file);
        EXPECT_EQ(w.form->contextMenuPolicy(), Qt::ActionsContextMenu);
        auto *menu = w.form->findChild<TLanguageMenu *>();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(w.form->actions().contains(menu->menuAction()));
        ASSERT_EQ(menu->actions().size(), 2);
        menu->actions()[1]->trigger();
        EXPECT_EQ(menu->Chosen(), TLanguage::English);
        ASSERT_EQ(w.dialogs.messages.size(), 1u);
        EXPECT_EQ(w.dialogs.messages[0].text, "下次启动时使用新的界面语言。");
        // This run goes on in Chinese.
        EXPECT_EQ(w.form->windowTitle(), "串口调试");
        ASSERT_TRUE(w.keeper.Save());
    }
    EXPECT_EQ(LoadPreferences(file).language, int(TLanguage::English));
    KeptWindow next(file);
    EXPECT_EQ(next.form->findChild<TLanguageMenu *>()->Chosen(), TLanguage::English);
}

// --lang holds for its run: the menu ticks it, the file keeps what it had, unless the user
// chooses the same language in the menu.
TEST_F(LanguageTest, TheCommandLinesLanguageIsNotSaved)
{
    KeptWindow w(file, { .language = TLanguage::English });
    auto *menu = w.form->findChild<TLanguageMenu *>();
    EXPECT_EQ(menu->Chosen(), TLanguage::English);
    w.form->chbAutoClear->click();
    ASSERT_TRUE(w.keeper.Save());
    EXPECT_EQ(LoadPreferences(file).language, int(TLanguage::Chinese));

    menu->actions()[1]->trigger();
    ASSERT_TRUE(w.keeper.Save());
    EXPECT_EQ(LoadPreferences(file).language, int(TLanguage::English));
}

// Choosing the language the window is in says nothing: nothing changes at the next start. Choosing
// the other one says when it comes.
TEST_F(LanguageTest, ChoosingTheLanguageInUseSaysNothing)
{
    for (const TLanguage inUse : { TLanguage::Chinese, TLanguage::English }) {
        SCOPED_TRACE(int(inUse));
        ASSERT_TRUE(UseLanguage(inUse));
        KeptWindow w(file, { .language = inUse });
        auto *menu = w.form->findChild<TLanguageMenu *>();
        ASSERT_TRUE(menu);
        QAction *same = menu->actions()[int(inUse)];
        QAction *other = menu->actions()[1 - int(inUse)];
        same->trigger();
        EXPECT_TRUE(w.dialogs.messages.empty());
        other->trigger();
        ASSERT_EQ(w.dialogs.messages.size(), 1u);
        EXPECT_EQ(w.dialogs.messages[0].text,
            inUse == TLanguage::English ? "The new language takes effect the next time the program "
                                          "starts."
                                        : "下次启动时使用新的界面语言。");
        // Back to the language in use: the next start stays in it, and that needs no word.
        same->trigger();
        EXPECT_EQ(w.dialogs.messages.size(), 1u);
        ASSERT_TRUE(w.keeper.Save());
        EXPECT_EQ(LoadPreferences(file).language, int(inUse));
    }
}

} // namespace
