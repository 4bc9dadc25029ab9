// The main window: initial state, port control and sending, headless, with a pseudo-terminal
// pinned as COM1 playing the device.

#include "Application.h"
#include "EventLoop.h"
#include "Lamp.h"
#include "LineToggles.h"
#include "MainForm.h"
#include "OptionRow.h"
#include "PortMapFixture.h"
#include "PortHints.h"
#include "ReceiveArea.h"
#include "RecordingDialogs.h"
#include "ScriptedServer.h"
#include "RepeatTimer.h"
#include "StatusBar.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Icon = TDialogs::Icon;
using Shown = RecordingDialogs::Shown;

// Drives the main form through its own widgets, as a user would, and reads the outcome from the
// device end of a pseudo-terminal, the lamp, the repeat timer and the recorded message boxes. The
// tests share the event loop's thread, so timers advance only while Pump or PumpUntil runs. Tests
// that send call open() first, unless the refusal of a closed port is what they check. The last
// two tests exercise the error box and the repeat timer without a window.
class WindowTest : public ::testing::Test
{
protected:
    WindowTest()
    {
        // The mapping is in place before the form is built, so COM1 already leads to the
        // pseudo-terminal when the form starts.
        map.pin(1, dev.slavePath());
        form = std::make_unique<TfrmMain>(dialogs);
    }

    void open()
    {
        form->btnOpen->click();
        // A failed ASSERT leaves only this helper. The calling test goes on, with the failure
        // recorded.
        ASSERT_TRUE(form->Port1->Opened());
    }

    // The text is taken as hex unless the test has unchecked ckbHexSend, which starts checked.
    void send(const QString &text)
    {
        form->edtSendData->setText(text);
        form->btnSend->click();
    }

    Shown info(const QString &text) { return { "提示", text, Icon::Information }; }

    // Members are destroyed in reverse order, so the form goes before the dialogs it was given and
    // before the mapping and the device.
    PtyDevice dev;
    PortMapFixture map;
    RecordingDialogs dialogs;
    std::unique_ptr<TfrmMain> form;
};

TEST_F(WindowTest, StartsInItsInitialState)
{
    TfrmMain &f = *form;
    EXPECT_EQ(f.windowTitle(), "串口调试");
    // The row of send options and the status bar add their heights.
    const QSize size(524, 360 + f.pnlExtras->sizeHint().height() + f.stbStatus->sizeHint().height());
    // The window starts at its minimum size, so it can grow but not shrink.
    EXPECT_EQ(f.size(), size);
    EXPECT_EQ(f.minimumSize(), size);

    const std::pair<QAbstractButton *, const char *> captions[] = {
        { f.btnOpen, "打开端口" }, { f.btnClose, "关闭端口" }, { f.btnSend, "发送" },
        { f.ckbHexSend, "十六进制发送" }, { f.ckbHexShow, "十六进制显示" },
        { f.btnSetParam, "设置端口" }, { f.chkRepeat, "连续发送" }, { f.btnStopView, "停止显示" },
        { f.btnClear, "清空显示区" }, { f.chbViewFlag, "显示标示" }, { f.chbAutoClear, "自动清空" },
        { f.chbSaveToFile, "保存到文件" }, { f.chbBinSave, "二进制保存" }, { f.spbtnEmail, "作\n者" },
    };
    for (auto [button, caption] : captions)
        EXPECT_EQ(button->text(), QString::fromUtf8(caption));
    const std::pair<QCheckBox *, bool> checks[] = {
        { f.ckbHexSend, true }, { f.ckbHexShow, true }, { f.chkRepeat, false },
        { f.chbViewFlag, false }, { f.chbAutoClear, false }, { f.chbSaveToFile, false },
        { f.chbBinSave, false },
    };
    for (auto [box, checked] : checks)
        EXPECT_EQ(box->isChecked(), checked) << box->text().toStdString();
    // The DTR and RTS toggles, and their menus, wait for an open port.
    const auto underLines = [&](const QObject *o) {
        // The walk starts at the parent, so pnlLines does not count as under itself: the panel is
        // expected to be enabled while everything inside it is disabled.
        for (o = o->parent(); o; o = o->parent())
            if (o == f.pnlLines)
                return true;
        return false;
    };
    for (QWidget *w : f.findChildren<QWidget *>())
        EXPECT_EQ(w->isEnabled(), !underLines(w)) << w->objectName().toStdString();

    EXPECT_EQ(f.edtSleep->text(), "200");
    EXPECT_TRUE(f.edtSendData->text().isEmpty());
    EXPECT_TRUE(f.FileEdit->text().isEmpty());
    EXPECT_TRUE(f.memReceive->toPlainText().isEmpty());
    EXPECT_EQ(f.edtSendData->toolTip(),
        "在此处写入要发送的数据，如果是十六进制发送，则每个十六进制数据之间用空格隔开。");
    EXPECT_EQ(f.FileEdit->toolTip(),
        "把接收到的数据保存到此处指定的文件中(需要选择[保存到文件]复选框)。");
    EXPECT_EQ(f.edtSendData->toolTipDuration(), 60000);
    EXPECT_FALSE(f.Timer1->Enabled());
    // The edit already shows 200, but the timer keeps its own 1000 until repeat is checked and the
    // text is converted.
    EXPECT_EQ(f.Timer1->Interval(), 1000u);
    EXPECT_FALSE(f.Port1->Opened());
    EXPECT_EQ(f.Port1->Port(), "COM1");
    EXPECT_FALSE(f.CaptureFileOpen());

    EXPECT_EQ(f.shpComState->Color(), QColor(Qt::blue));
    EXPECT_EQ(f.shpComState->toolTip(), "端口处于关闭状态。");
    EXPECT_EQ(f.shpComState->size(), QSize(17, 17));

    // Screen readers: the edits through their labels, the lamp and the receive area by name.
    std::map<QWidget *, QString> buddies;
    // Maps each edit to the text of the label that names it. Looking up an edit without a label
    // gives an empty string, which fails the comparison below.
    for (QLabel *label : f.findChildren<QLabel *>())
        if (label->buddy())
            buddies[label->buddy()] = label->text();
    EXPECT_EQ(buddies[f.edtSendData], "发送的数据：");
    EXPECT_EQ(buddies[f.edtSleep], "间隔：");
    EXPECT_EQ(buddies[f.FileEdit], "数据保存到：");
    EXPECT_FALSE(f.memReceive->accessibleName().isEmpty());
    EXPECT_FALSE(f.shpComState->accessibleName().isEmpty());
    EXPECT_EQ(f.shpComState->accessibleDescription(), "端口处于关闭状态。");

    const QWidget *order[] = { f.memReceive, f.btnSetParam, f.btnOpen, f.btnClose, f.btnSend,
        f.chkRepeat, f.edtSleep, f.btnClear, f.btnStopView, f.ckbHexSend, f.ckbHexShow,
        f.chbAutoClear, f.chbViewFlag, f.chbSaveToFile, f.edtSendData, f.FileEdit, f.btnOpenFile,
        f.chbBinSave };
    const QWidget *w = f.memReceive;
    // The walk starts on the receive area, order[0], so the first widget compared is order[1].
    for (size_t i = 1; i < std::size(order); ++i) {
        // Skips what Tab would not stop at: widgets without a focus policy, hidden ones and the
        // window itself. isVisibleTo is needed because the form has not been shown, so isVisible
        // would be false for every widget.
        do
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(&f) || w == &f);
        EXPECT_EQ(w, order[i]) << "position " << i << ": " << w->objectName().toStdString();
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(WindowTest, OpenAndCloseButtonsDriveThePortAndTheLamp)
{
    open();
    EXPECT_EQ(form->shpComState->Color(), QColor(Qt::red));
    EXPECT_EQ(form->shpComState->toolTip(), "端口处于打开状态。");
    // A second click on an open port changes nothing and shows no message; closing a closed port
    // below is just as quiet.
    form->btnOpen->click();
    EXPECT_TRUE(form->Port1->Opened());
    EXPECT_TRUE(dialogs.messages.empty());

    form->btnClose->click();
    EXPECT_FALSE(form->Port1->Opened());
    EXPECT_EQ(form->shpComState->Color(), QColor(Qt::blue));
    form->btnClose->click();
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(WindowTest, AMissingPortSaysSo)
{
    form->Port1->SetPort("COM399");
    form->btnOpen->click();
    EXPECT_FALSE(form->Port1->Opened());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "串口调试");
    // Only the fixed beginning is compared, so the rest of the message may vary.
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("端口不存在或者被占用！"));
    EXPECT_EQ(dialogs.messages[0].icon, Icon::None);
    EXPECT_EQ(form->shpComState->Color(), QColor(Qt::blue));
}

TEST_F(WindowTest, SendsHexOrTextAsTyped)
{
    open();
    struct Row
    {
        const char *text;
        bool hex;
        std::string device;
    };
    // The fourth row gives its length because it starts with a zero byte, which would otherwise
    // end the string at once. The single space is valid as plain text, though hex sending refuses
    // it.
    const Row rows[] = {
        { "55 AA", true, "\x55\xAA" },
        { "55 AA", false, "55 AA" },
        { " ", false, " " },
        { "00 0d 0A ff", true, std::string("\x00\x0D\x0A\xFF", 4) },
        { "串口", false, "串口" },
    };
    for (const Row &row : rows) {
        form->ckbHexSend->setChecked(row.hex);
        send(QString::fromUtf8(row.text));
        EXPECT_EQ(dev.receive(row.device.size()), row.device) << row.text;
    }
    // Nothing else went out: no line end after plain text, no stray bytes.
    EXPECT_EQ(dev.receive(1, 100ms), "");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(WindowTest, TheCursorStopsBlinkingWhileNobodyTypesAndBlinksAgainAtAKey)
{
    const int flashTime = QApplication::cursorFlashTime();
    // Where the platform does not blink the cursor at all, the flash time is already 0 and the
    // checks below would prove nothing.
    ASSERT_GT(flashTime, 0);
    StopCursorBlinkWhenIdle(*static_cast<QApplication *>(QCoreApplication::instance()), 50ms);
    EXPECT_TRUE(PumpUntil([] { return QApplication::cursorFlashTime() == 0; }));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // Sending the event directly passes it through the application's event handling without the
    // window having to be active.
    QApplication::sendEvent(form->edtSendData, &key);
    // Checked without running the event loop, so the old flash time must be back by the time the
    // key has been handled.
    EXPECT_EQ(QApplication::cursorFlashTime(), flashTime);
    EXPECT_EQ(form->edtSendData->text(), "a");
}

TEST_F(WindowTest, ALongPasteIsKeptAndSentWhole)
{
    open();
    form->ckbHexSend->setChecked(false);
    // Longer than the 32,767 characters a QLineEdit holds by default, so the paste is cut unless
    // the form raises that limit.
    const QString text(40000, u'p');
    QGuiApplication::clipboard()->setText(text);
    form->edtSendData->setFocus();
    form->edtSendData->paste();
    EXPECT_EQ(form->edtSendData->text().size(), 40000);
    form->btnSend->click();
    // Asks for one byte more than was sent, so a stray byte after the text would show as well.
    EXPECT_EQ(dev.receive(40001, 2s), std::string(40000, 'p'));
}

TEST_F(WindowTest, OpeningSaysWhichSettingsTheDeviceDidNotTake)
{
    // The pseudo-terminal stays without parity, so asking for Odd gives a setting the device does
    // not take. The port opens all the same, and the message is a warning, not an error.
    form->Port1->SetParity(prOdd);
    open();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0],
        (Shown { "串口调试",
            "端口已打开，但设备未接受以下设置：奇偶校验 Odd（实际 None）。\n设备实际运行于 9600 8N1。",
            Icon::Warning }));
    EXPECT_EQ(form->shpComState->Color(), QColor(Qt::red));
}

TEST_F(WindowTest, OpeningARawTcpPortSaysOnceThatSettingsReachNothing)
{
    // The server holds the connection and says nothing, so the port can stay open for the whole
    // test.
    ScriptedServer server([](ScriptedServer &s, int fd) { s.idle(fd); });
    std::string url = server.url();
    // Only the part before the first colon is replaced, so host and port stay those of the running
    // server.
    map.pin(1, url.replace(0, url.find(':'), "tcp"));
    // The lamp says the port is open before the box says what that means.
    QColor lampWhenTold;
    // The slot runs while Tell is being emitted, so it catches the lamp's colour at that moment.
    // If Tell never came, the colour would stay invalid and the comparison would fail.
    QObject::connect(&form->Session(), &TPortSession::Tell,
        [&] { lampWhenTold = form->shpComState->Color(); });
    open();
    EXPECT_EQ(lampWhenTold, QColor(Qt::red));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].icon, Icon::Information);
    EXPECT_EQ(dialogs.messages[0].text, OpenedNote(*form->Port1));
    // Clicking open again on the open port must not repeat the note.
    form->btnOpen->click();
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

// A hex frame longer than the 1,024 bytes the first version took goes out whole.
TEST_F(WindowTest, HexSendingSendsTheWholeFrame)
{
    open();
    QString text;
    for (int i = 0; i < 1500; ++i)
        text += "5A ";
    // Trimming drops the last separator, which leaves 1500 pairs of digits in 4499 characters.
    send(text.trimmed());
    EXPECT_EQ(dev.receive(1500), std::string(1500, '\x5A'));
    EXPECT_EQ(dev.receive(1, 50ms), "");
}

TEST_F(WindowTest, RefusalsAndWhenRepeatKeepsThemQuiet)
{
    // Closed port.
    send("01");
    EXPECT_EQ(dialogs.messages, (std::vector<Shown> { info("端口未打开。") }));
    dialogs.messages.clear();
    form->edtSendData->clear();
    // With nothing typed, checking repeat stays silent even though the port is closed. Once there
    // is text, the closed port is reported and the timer stays off.
    form->chkRepeat->setChecked(true);
    EXPECT_TRUE(dialogs.messages.empty());
    form->chkRepeat->setChecked(false);
    form->edtSendData->setText("01");
    form->chkRepeat->setChecked(true);
    EXPECT_EQ(dialogs.messages, (std::vector<Shown> { info("端口未打开。") }));
    EXPECT_FALSE(form->Timer1->Enabled());
    form->chkRepeat->setChecked(false);

    open();
    form->show();
    dialogs.messages.clear();
    // Focus is moved away first, so finding it on the edit afterwards proves that the refusal put
    // it there.
    form->btnOpen->setFocus();
    send("");
    EXPECT_EQ(dialogs.messages, (std::vector<Shown> { info("请输入发送数据。") }));
    EXPECT_EQ(form->focusWidget(), form->edtSendData);
    dialogs.messages.clear();
    form->chkRepeat->setChecked(true);
    EXPECT_TRUE(dialogs.messages.empty());
    form->chkRepeat->setChecked(false);

    // Hex text needs two digits to a byte and a space between bytes: these are no byte at all,
    // single digits, two bytes run together, and letters that are not hex digits.
    for (const char *bad : { " ", "1 2", "0102", "GG" }) {
        form->btnOpen->setFocus();
        send(bad);
        EXPECT_EQ(dialogs.messages, (std::vector<Shown> { info("无效的十六进制数。") })) << bad;
        EXPECT_EQ(form->focusWidget(), form->edtSendData);
        dialogs.messages.clear();
    }
    // The edit still holds GG. Unlike empty text, invalid hex is reported when repeat is checked.
    form->chkRepeat->setChecked(true);
    EXPECT_EQ(dialogs.messages, (std::vector<Shown> { info("无效的十六进制数。") }));
    EXPECT_FALSE(form->Timer1->Enabled());
    // One read at the end covers every refusal above: none of them let a byte through.
    EXPECT_EQ(dev.receive(1, 100ms), "");
}

TEST_F(WindowTest, RepeatSendsAtTheIntervalUntilUnchecked)
{
    open();
    form->edtSendData->setText("A5");
    form->edtSleep->setText("200");
    form->chkRepeat->setChecked(true);
    EXPECT_TRUE(form->Timer1->Enabled());
    // The text, the interval and the file name are locked while the timer uses them. The port
    // settings and the hex box stay available.
    for (QWidget *w : { (QWidget *)form->btnSend, (QWidget *)form->edtSendData,
             (QWidget *)form->edtSleep, (QWidget *)form->FileEdit, (QWidget *)form->btnOpenFile })
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(form->btnSetParam->isEnabled());
    EXPECT_TRUE(form->ckbHexSend->isEnabled());
    // Nothing goes out before the first tick.
    EXPECT_EQ(dev.receive(1, 50ms), "");

    // At 200 ms this leaves room for five ticks, after 200, 400, 600, 800 and 1000 ms. The bounds
    // of 3 and 7 allow for a slow or uneven event loop.
    Pump(1100ms);
    form->chkRepeat->setChecked(false);
    const std::string sent = dev.receive(100, 300ms);
    EXPECT_GE(sent.size(), 3u);
    EXPECT_LE(sent.size(), 7u);
    EXPECT_EQ(sent.find_first_not_of('\xA5'), std::string::npos);
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_TRUE(form->btnSend->isEnabled() && form->edtSendData->isEnabled()
        && form->edtSleep->isEnabled() && form->FileEdit->isEnabled()
        && form->btnOpenFile->isEnabled());
    // Longer than one interval, so a timer still running would send again and be noticed.
    Pump(300ms);
    EXPECT_EQ(dev.receive(1, 50ms), "");
}

TEST_F(WindowTest, IntervalTextIsConvertedOrTheOldIntervalKept)
{
    open();
    form->edtSendData->setText("01");
    // The order of the rows matters, because text that cannot be converted keeps the interval
    // before it: abc falls back to the initial 1000, and x to the 4294967295 left by -1, which
    // wraps around in 32 unsigned bits. A leading $ marks hex, so $10 is 16.
    const std::pair<const char *, const char *> rows[] = {
        { "abc", "1000" },
        { " 200", "200" },
        { "200 ", "200" },
        { "$10", "16" },
        { "-1", "4294967295" },
        { "x", "4294967295" },
        { "0", "0" },
    };
    for (auto [typed, shown] : rows) {
        form->edtSleep->setText(typed);
        form->chkRepeat->setChecked(true);
        EXPECT_EQ(form->edtSleep->text(), shown) << typed;
        // The interval in use is written back to the edit, so the two must agree even after text
        // that was not accepted.
        EXPECT_EQ(form->Timer1->Interval(), form->edtSleep->text().toUInt()) << typed;
        form->chkRepeat->setChecked(false);
    }
    // An interval of 0, like one of 49 days, arms no tick.
    for (const char *never : { "0", "4294967295" }) {
        form->edtSleep->setText(never);
        form->chkRepeat->setChecked(true);
        Pump(300ms);
        form->chkRepeat->setChecked(false);
        EXPECT_EQ(dev.receive(1, 50ms), "") << never;
    }
}

TEST_F(WindowTest, CloseButtonStopsRepeatButLeavesTheBoxChecked)
{
    open();
    form->edtSendData->setText("01");
    form->chkRepeat->setChecked(true);
    form->btnClose->click();
    EXPECT_FALSE(form->Timer1->Enabled());
    // The box stays checked although nothing repeats any more, so its state alone does not tell
    // whether the timer runs.
    EXPECT_TRUE(form->chkRepeat->isChecked());
    EXPECT_TRUE(form->btnSend->isEnabled() && form->edtSendData->isEnabled());

    // Unchecking now does nothing; checking again starts a new repeat on a reopened port.
    form->chkRepeat->setChecked(false);
    EXPECT_TRUE(dialogs.messages.empty());
    // Repeat does not resume by itself on the reopened port; the box has to be checked again.
    open();
    form->chkRepeat->setChecked(true);
    EXPECT_TRUE(form->Timer1->Enabled());
}

TEST_F(WindowTest, ClosingTheWindowStopsRepeat)
{
    open();
    form->edtSendData->setText("01");
    form->chkRepeat->setChecked(true);
    form->show();
    form->close();
    // Closing the window clears the box as well, unlike the close button, which leaves it checked.
    EXPECT_FALSE(form->chkRepeat->isChecked());
    EXPECT_FALSE(form->Timer1->Enabled());
}

TEST_F(WindowTest, CaptureFileErrorsEndTheSendInTheErrorBox)
{
    open();
    form->chbSaveToFile->setChecked(true);
    // The spaces around the name are dropped before the file is created, as the path in the
    // message shows.
    form->FileEdit->setText("  /nonexistent-folder/capture.txt ");
    form->edtSendData->setText("01");
    form->btnSend->click();
    EXPECT_EQ(dialogs.messages, (std::vector<Shown> { { "串口调试",
                                    "Cannot create file /nonexistent-folder/capture.txt.", Icon::Error } }));
    // Repeat meets the same file error, so the timer is not started.
    form->chkRepeat->setChecked(true);
    EXPECT_FALSE(form->Timer1->Enabled());
    // The port is open and the text valid, yet neither attempt put a byte on the line: the capture
    // file has to open before anything is sent.
    EXPECT_EQ(dev.receive(1, 100ms), "");
}

TEST_F(WindowTest, AuthorButtonHandsAMailtoLinkToTheDesktop)
{
    // The recording dialogs keep the link instead of handing it on, so no mail program starts
    // during the test.
    form->spbtnEmail->click();
    ASSERT_EQ(dialogs.urls.size(), 1u);
    EXPECT_EQ(dialogs.urls[0].scheme(), "mailto");
    EXPECT_FALSE(dialogs.urls[0].path().isEmpty());
}

TEST_F(WindowTest, BrowseButtonPutsTheChosenNameIntoTheEdit)
{
    form->FileEdit->setText("/tmp/old.txt");
    dialogs.nextFileName = "/tmp/new.txt";
    form->btnOpenFile->click();
    EXPECT_EQ(form->FileEdit->text(), "/tmp/new.txt");
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    // The dialog is given the name already in the edit to start from.
    EXPECT_EQ(dialogs.fileDialogs[0], (std::pair<QString, QString> { "选择保存数据的文件", "/tmp/old.txt" }));
    // An empty name stands for a cancelled dialog, and the edit must then keep what it had.
    dialogs.nextFileName.clear(); // Cancel
    form->btnOpenFile->click();
    EXPECT_EQ(form->FileEdit->text(), "/tmp/new.txt");
}

TEST(ErrorBox, AddsAFullStopByTheLastCharacter)
{
    // The rows lie on both sides of the full stop in character order: ')' (0x29), ',' (0x2C) and
    // '.' itself (0x2E) get nothing added, while '/' (0x2F) and letters do. An empty message stays
    // empty.
    const std::pair<const char *, const char *> rows[] = {
        { "'x' is not a valid integer value", "'x' is not a valid integer value." },
        { "Done.", "Done." },
        { "(a)", "(a)" },
        { "1,", "1," },
        { "3/", "3/." },
        { "", "" },
    };
    for (auto [message, shown] : rows) {
        RecordingDialogs dialogs;
        // Guard runs the callable and turns the exception it throws into an error box, so nothing
        // escapes into the test.
        dialogs.Guard(nullptr, [&] { throw std::runtime_error(message); });
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0], (Shown { "串口调试", shown, Icon::Error }));
    }
}

TEST(RepeatTimer, ZeroAndHugeIntervalsNeverTick)
{
    // A plain QTimer takes 0 as a tick on every pass of the event loop, and its int interval
    // cannot hold the other two: 2147483648 is one more than the largest int. All three must
    // therefore be kept from arming a timer.
    for (uint32_t interval : { 0u, 4294967295u, 2147483648u }) {
        TRepeatTimer timer;
        int ticks = 0;
        QObject::connect(&timer, &TRepeatTimer::Tick, [&] { ++ticks; });
        timer.SetInterval(interval);
        timer.SetEnabled(true);
        Pump(100ms);
        // Enabled() reports what was asked for, not whether a tick is pending, so it stays true
        // here.
        EXPECT_TRUE(timer.Enabled());
        EXPECT_EQ(ticks, 0) << interval;
    }
}

} // namespace
