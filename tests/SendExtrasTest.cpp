// The row under the receive area, in the window: its place, defaults and keyboard path, what
// screen readers hear of its lists, line endings and the encoding both ways, the send history from
// the send box and when it reaches the settings file, and BREAK. A pseudo-terminal pinned as COM1
// plays the device, or the recording fake where the order of calls matters.

#include "BackendScope.h"
#include "ConfigHome.h"
#include "EventLoop.h"
#include "OptionRow.h"
#include "PCommFake.h"
#include "PtyWindow.h"
#include "ReceiveView.h"
#include "StatusBar.h"
#include "TestUtil.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using Shown = RecordingDialogs::Shown;

class SendExtrasTest : public PtyWindowTest
{
protected:
    TOptionRow &row() { return *form->pnlExtras; }

    void send(const QString &text, bool hex)
    {
        form->ckbHexSend->setChecked(hex);
        form->edtSendData->setText(text);
        form->btnSend->click();
    }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(form->edtSendData, &press);
    }

    // The history as the settings file holds it.
    static std::vector<TSendHistory::Entry> remembered()
    {
        TSendHistory history;
        ReadSettingsFile(PreferencesFile(), [&](QSettings &settings) { history.Load(settings); });
        return { history.Entries().begin(), history.Entries().end() };
    }
};

TEST_F(SendExtrasTest, SitsUnderTheReceiveAreaWithTodaysBehaviourAsItsDefaults)
{
    EXPECT_EQ(row().cbLineEnd->currentText(), "无");
    EXPECT_EQ(row().cbEncoding->currentText(), "UTF-8");
    EXPECT_FALSE(row().chbTimeStamp->isChecked());
    EXPECT_FALSE(row().chbAppendText->isChecked());
    EXPECT_EQ(row().speBreakMs->value(), 250);
    EXPECT_EQ(row().btnSendFile->text(), "发送文件");
    EXPECT_FALSE(row().pbSendFile->isVisible());

    // Directly under the receive area, every control whole inside the window at its first size;
    // the window grows by the row's height and the status bar's.
    EXPECT_EQ(form->size(),
        QSize(524, 360 + row().height() + form->stbStatus->height()));
    EXPECT_EQ(row().geometry().top(), form->memReceive->geometry().bottom() + 1);
    for (QWidget *w : row().findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        const QRect inWindow(w->mapTo(form.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(form->rect().contains(inWindow)) << w->objectName().toStdString();
        // Buttons have fixed widths, as the window's own do: their captions must fit.
        const auto *button = qobject_cast<QPushButton *>(w);
        const int needed = button ? w->fontMetrics().horizontalAdvance(button->text()) + 8
                                  : w->minimumSizeHint().width();
        EXPECT_GE(w->width(), needed) << w->objectName().toStdString();
    }

    // Tab goes on from the last of the window's own controls through the row; each control has a
    // name a screen reader can say.
    const QList<QWidget *> order = row().FocusOrder();
    QWidget *w = form->chbBinSave;
    for (QWidget *expected : order) {
        const QWidget *previous = w;
        do // past the edit inside a spin box
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(form.get()) || w == form.get()
            || previous->isAncestorOf(w));
        EXPECT_EQ(w, expected) << w->objectName().toStdString();
        const QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
            << w->objectName().toStdString();
        if (const auto *box = qobject_cast<QCheckBox *>(w)) {
            EXPECT_TRUE(accessible->state().checkable) << w->objectName().toStdString();
            EXPECT_EQ(bool(accessible->state().checked), box->isChecked())
                << w->objectName().toStdString();
        }
    }
    // A check box is heard checked as it is checked, and idle where it means nothing: text
    // beside hex while hex is not shown.
    QAccessibleInterface *appendText = QAccessible::queryAccessibleInterface(row().chbAppendText);
    EXPECT_EQ(appendText->text(QAccessible::Name), "附加文本");
    row().chbAppendText->setChecked(true);
    EXPECT_TRUE(appendText->state().checked);
    EXPECT_FALSE(appendText->state().disabled);
    form->ckbHexShow->setChecked(false);
    EXPECT_TRUE(appendText->state().disabled);
    EXPECT_TRUE(appendText->state().checked);
    form->ckbHexShow->setChecked(true);
    EXPECT_FALSE(appendText->state().disabled);
}

// Screen readers hear each drop-down list's choice as its name and value, whichever it is and
// without the list ever opened, learn what it chooses from the label beside it or its
// description, and can open it; the bytes the checksum will add are read as they show.
TEST_F(SendExtrasTest, ScreenReadersHearEachListsChoiceAndWhatItChooses)
{
    struct Box
    {
        QComboBox *box;
        QString purpose;
        bool label; // shown beside it, else its description
    };
    for (const Box &b :
        { Box { row().cbLineEnd, "行尾：", true }, Box { row().cbEncoding, "文本编码", false },
            Box { row().cbChecksum, "校验", false } }) {
        SCOPED_TRACE(b.purpose.toStdString());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(b.box);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
        for (int i = b.box->count() - 1; i >= 0; --i) {
            b.box->setCurrentIndex(i);
            EXPECT_EQ(accessible->text(QAccessible::Name), b.box->itemText(i));
            EXPECT_EQ(accessible->text(QAccessible::Value), b.box->itemText(i));
        }
        const auto labels = accessible->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), b.label ? 1 : 0);
        if (b.label) {
            EXPECT_EQ(labels[0].first->text(QAccessible::Name), b.purpose);
            EXPECT_TRUE(qobject_cast<QWidget *>(labels[0].first->object())->isVisible());
        } else {
            EXPECT_EQ(accessible->text(QAccessible::Description), b.purpose);
        }

        ASSERT_EQ(accessible->childCount(), 1);
        EXPECT_EQ(accessible->child(0)->object(), b.box->view());
        QAccessibleActionInterface *actions = accessible->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        actions->doAction(QAccessibleActionInterface::showMenuAction());
        EXPECT_TRUE(b.box->view()->isVisible());
        b.box->hidePopup();
    }

    row().cbChecksum->setCurrentIndex(int(TChecksum::Crc16Modbus));
    form->ckbHexSend->setChecked(true);
    form->edtSendData->setText("01 03 00 00 00 0A");
    QAccessibleInterface *bytes = QAccessible::queryAccessibleInterface(row().lblChecksumBytes);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->text(QAccessible::Name), "+ C5 CD");
    EXPECT_EQ(bytes->text(QAccessible::Description), "附加的校验字节");
}

TEST_F(SendExtrasTest, LineEndingsFollowPlainTextOnceAndRepeatedButNeverHex)
{
    open();
    form->edtSleep->setText("10");
    const char *endings[] = { "", "\r", "\n", "\r\n" };
    for (int ending = 0; ending < 4; ++ending) {
        for (bool repeat : { false, true }) {
            for (bool hex : { false, true }) {
                SCOPED_TRACE(testing::Message()
                    << "ending " << ending << (repeat ? " repeated" : " once")
                    << (hex ? " hex" : " plain"));
                row().cbLineEnd->setCurrentIndex(ending);
                const std::string one = hex ? "ab" : std::string("ab") + endings[ending];
                form->ckbHexSend->setChecked(hex);
                form->edtSendData->setText(hex ? "61 62" : "ab");
                if (!repeat) {
                    form->btnSend->click();
                    EXPECT_EQ(dev.receive(one.size()), one);
                } else {
                    form->chkRepeat->setChecked(true);
                    std::string got;
                    ASSERT_TRUE(PumpUntil([&] {
                        got += dev.receive(256, 10ms);
                        return got.size() >= 3 * one.size();
                    }));
                    form->chkRepeat->setChecked(false);
                    ASSERT_TRUE(PumpUntil([&] { return form->SendIdle(); }));
                    got += dev.receive(4096, 50ms);
                    ASSERT_EQ(got.size() % one.size(), 0u) << got;
                    for (size_t at = 0; at < got.size(); at += one.size())
                        EXPECT_EQ(got.substr(at, one.size()), one);
                }
                EXPECT_EQ(dev.receive(1, 20ms), "");
            }
        }
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SendExtrasTest, Gb18030GoesOutAndIsShownAndUtf8ComesBack)
{
    open();
    form->ckbHexShow->setChecked(false);
    row().cbEncoding->setCurrentText("GB18030");
    send("串口", false);
    EXPECT_EQ(dev.receive(4), "\xB4\xAE\xBF\xDA");
    dev.send("\xB4\xAE\xBF\xDA\xFF!");
    ASSERT_TRUE(PumpUntil([&] { return form->memReceive->ReceivedText().endsWith(u'!'); }));
    EXPECT_EQ(form->memReceive->ReceivedText(), QString::fromUtf8("串口\uFFFD!"));

    row().cbEncoding->setCurrentText("UTF-8");
    send("串", false);
    EXPECT_EQ(dev.receive(3), "\xE4\xB8\xB2");
    EXPECT_EQ(dev.receive(1, 50ms), "");
    dev.send("\xE4\xB8\xB2");
    ASSERT_TRUE(PumpUntil(
        [&] { return form->memReceive->ReceivedText().endsWith(QString::fromUtf8("串")); }));
}

TEST_F(SendExtrasTest, HistoryRecallsTextAndKindFromTheKeysAndTheListAndOutlivesTheWindow)
{
    ConfigFolder home;
    form = std::make_unique<TfrmMain>(dialogs);
    form->show();
    open();
    send("01 02", true);
    send("hello", false);
    send("01 02", true);
    send("GG", true); // refused: not sent, not remembered
    dialogs.messages.clear();
    form->edtSendData->setText("draft");
    form->ckbHexSend->setChecked(false);

    const std::pair<int, std::pair<const char *, bool>> steps[] = {
        { Qt::Key_Up, { "01 02", true } },
        { Qt::Key_Up, { "hello", false } },
        { Qt::Key_Up, { "hello", false } },
        { Qt::Key_Down, { "01 02", true } },
        { Qt::Key_Down, { "draft", false } },
        { Qt::Key_Down, { "draft", false } },
    };
    for (const auto &[k, shown] : steps) {
        key(k);
        EXPECT_EQ(form->edtSendData->text(), shown.first);
        EXPECT_EQ(form->ckbHexSend->isChecked(), shown.second);
    }

    // The drop-down, also opened from the send box with Alt+Down.
    QMenu *menu = row().HistoryMenu();
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    EXPECT_EQ(texts, QStringList({ "01 02  [十六进制]", "hello", "", "清空发送历史" }));
    menu->actions()[1]->trigger();
    EXPECT_EQ(form->edtSendData->text(), "hello");
    EXPECT_FALSE(form->ckbHexSend->isChecked());

    // The next start of the program knows them.
    form.reset();
    form = std::make_unique<TfrmMain>(dialogs);
    EXPECT_EQ(std::vector(form->pnlExtras->History().Entries().begin(),
                  form->pnlExtras->History().Entries().end()),
        (std::vector<TSendHistory::Entry> { { "01 02", true }, { "hello", false } }));
    EXPECT_TRUE(std::filesystem::exists(home.path() / "serialdesk" / "serialdesk.ini"));
    EXPECT_TRUE(dialogs.messages.empty());
}

// Sends never touch the settings file, nor does a command sequence (the same way): the history
// reaches the file a moment after it last changed, in one write, and not again while it stays
// the same.
TEST_F(SendExtrasTest, SendsLeaveTheSettingsFileAloneAndTheHistoryFollowsOnce)
{
    open();
    const std::filesystem::path file = PreferencesFile().toStdString();
    // The file as another part of the program left it.
    ASSERT_EQ(WriteSettingsFile(PreferencesFile(), [](QSettings &s) { s.setValue("window/x", 1); }),
        TSettingsWrite::Written);
    // A write replaces the file: a new one, under the same name.
    const auto identity = [&] {
        struct stat st
        {
        };
        ::stat(file.c_str(), &st);
        return std::pair(st.st_ino, ReadFile(file));
    };
    const auto untouched = identity();
    std::string bytes;
    for (int i = 0; i < 10; ++i) {
        send(i % 2 ? "01 02" : "hello", i % 2);
        bytes += i % 2 ? std::string("\x01\x02") : std::string("hello");
    }
    EXPECT_EQ(identity(), untouched);
    EXPECT_EQ(dev.receive(bytes.size()), bytes);

    const std::vector<TSendHistory::Entry> sent { { "01 02", true }, { "hello", false } };
    ASSERT_TRUE(PumpUntil([&] { return remembered() == sent; }));
    const auto saved = identity();
    EXPECT_NE(saved.second.find("x=1"), std::string::npos);
    // Sent again, the newest text leaves the history as it was: nothing to write.
    send("01 02", true);
    Pump(std::chrono::milliseconds(2 * TSettingsSaver::DelayMs));
    EXPECT_EQ(identity(), saved);
}

// Another instance holding the settings file's lock holds no send up, and the history is written
// once the lock is free.
TEST_F(SendExtrasTest, ALockHeldByAnotherInstanceHoldsNoSendUp)
{
    open();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(PreferencesFile()).absolutePath()));
    QLockFile lock(PreferencesFile() + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    QElapsedTimer clock;
    clock.start();
    std::string bytes;
    for (int i = 0; i < 20; ++i) {
        send(QString::number(i), false);
        bytes += std::to_string(i);
    }
    // Loosely: each send once waited half a second for the lock, ten seconds in all.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(dev.receive(bytes.size()), bytes);
    // The history waits for the lock, tried again now and then...
    Pump(std::chrono::milliseconds(2 * TSettingsSaver::DelayMs + 500));
    EXPECT_TRUE(remembered().empty());
    // ... and follows once it is free.
    lock.unlock();
    ASSERT_TRUE(PumpUntil([&] { return remembered().size() == 20; }));
    EXPECT_EQ(remembered().front().text, "19");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SendExtrasTest, BreakOnAPseudoTerminalGoesBetweenTheDataWithoutAWord)
{
    form->pnlExtras->btnBreak->click();
    EXPECT_EQ(dialogs.messages,
        (std::vector<Shown> { { "提示", "端口未打开。", TDialogs::Icon::Information } }));
    dialogs.messages.clear();
    open();
    send("A", false);
    row().speBreakMs->setValue(100);
    row().btnBreak->click();
    send("B", false);
    EXPECT_EQ(dev.receive(2), "AB");
    ASSERT_TRUE(PumpUntil([&] { return form->SendIdle(); }));
    EXPECT_TRUE(form->Port1->Opened());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(SendExtrasTest, ALongBreakEndsAtOnceWhenThePortClosesOrTheWindowGoes)
{
    open();
    row().speBreakMs->setValue(5000);
    // Closing, then the window going: each ends a break of five seconds under way.
    for (const bool closeWindow : { false, true }) {
        if (closeWindow)
            open();
        row().btnBreak->click();
        ASSERT_TRUE(PumpUntil([&] { return !form->SendIdle(); }));
        std::this_thread::sleep_for(200ms);
        const auto start = std::chrono::steady_clock::now();
        if (closeWindow)
            form.reset();
        else
            form->btnClose->click();
        // Loosely: before, the rest of the break, almost five seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << closeWindow;
    }
}

TEST(Break, TakesItsTurnWithTheDataAndAFailureSaysNothing)
{
    auto fake = std::make_shared<pcomm::RecordingBackend>();
    BackendScope scope(fake);
    RecordingDialogs dialogs;
    TfrmMain form(dialogs);
    form.btnOpen->click();
    ASSERT_TRUE(form.Port1->Opened());
    form.ckbHexSend->setChecked(false);
    // The second break fails, as on a device that cannot send one.
    fake->Script("SendBreak", { SIO_OK, SIO_SYSERROR });
    fake->ClearCalls();
    for (const char *step : { "A", "break", "B", "break" }) {
        if (std::string(step) == "break") {
            form.pnlExtras->btnBreak->click();
        } else {
            form.edtSendData->setText(step);
            form.btnSend->click();
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return form.SendIdle(); }));
    std::vector<pcomm::Call> calls;
    for (const pcomm::Call &call : fake->Calls())
        if (call.fn == "sio_write" || call.fn == "SendBreak")
            calls.push_back(call);
    EXPECT_EQ(calls,
        (std::vector<pcomm::Call> { { "sio_write", { 1, 1 }, "A" }, { "SendBreak", { 1, 250 }, "" },
            { "sio_write", { 1, 1 }, "B" }, { "SendBreak", { 1, 250 }, "" } }));
    Pump(50ms);
    EXPECT_TRUE(dialogs.messages.empty());
}

} // namespace
