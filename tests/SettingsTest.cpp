// The settings dialog and the exchange of the main window's "设置端口" button, headless. Exact
// call sequences on the recording fake; the device label, the port list and a failed open on a
// pseudo-terminal pinned in the user's own port map.

#include "Config.h"
#include "EventLoop.h"
#include "Lamp.h"
#include "MainForm.h"
#include "PCommFake.h"
#include "PCommRouter.h"
#include "PortMap.h"
#include "PortMapFixture.h"
#include "ReaddirFault.h"
#include "RecordingDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/file.h>

namespace fs = std::filesystem;

namespace {

using Icon = TDialogs::Icon;
using Shown = RecordingDialogs::Shown;
using pcomm::Call;

QStringList items(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

void press(QWidget *target, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The main window with its settings dialog; the user's part in the dialog is scripted.
struct Window
{
    Window()
    {
        cfg = new TCfgForm(form.get());
        form->SetCfgForm(cfg);
    }

    // Clicks "设置端口"; in the dialog the user does what act says.
    void exchange(const std::function<void(TCfgForm &)> &act)
    {
        dialogs.user = [&](QDialog &) { act(*cfg); };
        form->btnSetParam->click();
        dialogs.user = nullptr;
    }

    RecordingDialogs dialogs;
    std::unique_ptr<TfrmMain> form = std::make_unique<TfrmMain>(dialogs);
    TCfgForm *cfg;
};

void clickOk(TCfgForm &cfg)
{
    cfg.CfgOK->click();
}

TEST(SettingsDialog, LooksAsDesigned)
{
    TCfgForm cfg;
    EXPECT_EQ(cfg.windowTitle(), "通讯设置");
    EXPECT_EQ(cfg.minimumSize(), QSize(314, 251));
    EXPECT_EQ(cfg.maximumSize(), QSize(314, 251));
    const Qt::WindowFlags flags = cfg.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags
        & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
            | Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(cfg.font(), QApplication::font());

    const std::pair<QGroupBox *, const char *> groups[] = {
        { cfg.GroupBox1, " 端口设置 " },
        { cfg.GroupBox2, " 流控制 " },
        { cfg.GroupBox3, " 输出状态 " },
    };
    for (auto [group, caption] : groups)
        EXPECT_EQ(group->title(), QString::fromUtf8(caption));
    const std::pair<QAbstractButton *, const char *> captions[] = {
        { cfg.chHw, "RTS/CTS 流控制 " },
        { cfg.chSw, "XON/XOFF 流控制 " },
        { cfg.CfgOK, "确定" },
        { cfg.CfgCancel, "取消" },
        { cfg.chDtr, "DTR" },
        { cfg.chRts, "RTS" },
    };
    for (auto [button, caption] : captions)
        EXPECT_EQ(button->text(), QString::fromUtf8(caption));
    EXPECT_TRUE(cfg.CfgOK->isDefault());

    std::map<QWidget *, QString> labels;
    for (QLabel *label : cfg.findChildren<QLabel *>())
        if (label->buddy())
            labels[label->buddy()] = label->text();
    struct Box
    {
        QComboBox *box;
        const char *label;
        QStringList items;
    };
    const Box boxes[] = {
        { cfg.cbPort, "端口名称：",
            { "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8" } },
        { cfg.cbBaudRate, "波特率：",
            { "50", "75", "110", "134", "150", "300", "600", "1200", "1800", "2400", "4800", "7200",
                "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600",
                "1000000", "1500000", "2000000", "3000000" } },
        { cfg.cbParity, "奇偶校验：", { "None", "Odd", "Even", "Mark", "Space" } },
        { cfg.cbByteSize, "数据位：", { "5", "6", "7", "8" } },
        { cfg.cbStopBits, "停止位：", { "1", "2" } },
    };
    for (const Box &b : boxes) {
        EXPECT_EQ(labels[b.box], QString::fromUtf8(b.label));
        EXPECT_EQ(items(b.box), b.items) << b.label;
        // A name or a speed may be typed; the other settings are chosen from their lists.
        EXPECT_EQ(b.box->isEditable(), b.box == cfg.cbPort || b.box == cfg.cbBaudRate) << b.label;
    }
    for (QWidget *w : cfg.findChildren<QWidget *>())
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

    const QWidget *order[]
        = { cfg.cbPort, cfg.cbBaudRate, cfg.cbParity, cfg.cbByteSize, cfg.cbStopBits, cfg.chHw,
              cfg.chSw, cfg.CfgOK, cfg.CfgCancel, cfg.chDtr, cfg.chRts, cfg.cbPort };
    const QWidget *w = cfg.cbPort;
    for (size_t i = 1; i < std::size(order); ++i) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || w == &cfg);
        EXPECT_EQ(w, order[i]) << "position " << i << ": " << w->objectName().toStdString();
    }
}

// The recording fake as the serial library; Port1 is not polled, so the calls are the
// exchange's alone.
class ExchangeTest : public ::testing::Test
{
protected:
    ExchangeTest() { port().SetUseThread(false); }

    TPort &port() { return *win.form->Port1; }
    void open()
    {
        win.form->btnOpen->click();
        ASSERT_TRUE(port().Opened());
        fake->ClearCalls();
    }
    QColor lamp() const { return win.form->shpComState->Color(); }

    std::shared_ptr<pcomm::RecordingBackend> fake = std::make_shared<pcomm::RecordingBackend>();
    BackendScope scope { fake };
    Window win;
};

TEST_F(ExchangeTest, FillsTheDialogFromThePort)
{
    struct Row
    {
        // The port.
        std::string name;
        TBaudRate baud;
        TParityBits parity;
        TDataBits bits;
        TStopBits stop;
        bool dtr, rts, cts, dsr, xonOut, xonIn;
        // The dialog.
        QStringList texts; // port, speed, parity, data bits, stop bits
        bool chDtr, chRts, chHw, chSw;
    };
    // One dialog for all rows: each fill changes chHw, whose handler must follow.
    const Row rows[] = {
        { "COM1", br9600, prNone, dbEight, sbOneStopBit, true, true, false, false, false, false,
            { "COM1", "9600", "None", "8", "1" }, true, true, false, false },
        { "com12", br50, prSpace, dbFive, sbTwoStopBits, false, false, true, false, false, true,
            { "com12", "50", "Space", "5", "2" }, false, false, true, false },
        { "7", br921600, prOdd, dbSeven, sbOneStopBit, true, false, false, true, true, false,
            { "7", "921600", "Odd", "7", "1" }, true, false, false, true },
        { "COM$A", br7200, prMark, dbSix, sbTwoStopBits, false, true, true, true, true, true,
            { "COM$A", "7200", "Mark", "6", "2" }, false, true, true, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TPort &p = port();
        p.SetPort(row.name);
        p.SetBaudRate(row.baud);
        p.SetParity(row.parity);
        p.SetDataBits(row.bits);
        p.SetStopBits(row.stop);
        p.SetDTR(row.dtr);
        p.SetRTS(row.rts);
        p.SetCTSFlowControl(row.cts);
        p.SetDSRFlowControl(row.dsr);
        p.SetOnOffOutFlowControl(row.xonOut);
        p.SetOnOffInFlowControl(row.xonIn);
        win.exchange([&](TCfgForm &cfg) {
            EXPECT_EQ((QStringList { cfg.cbPort->currentText(), cfg.cbBaudRate->currentText(),
                          cfg.cbParity->currentText(), cfg.cbByteSize->currentText(),
                          cfg.cbStopBits->currentText() }),
                row.texts);
            EXPECT_EQ(cfg.chDtr->isChecked(), row.chDtr);
            EXPECT_EQ(cfg.chRts->isChecked(), row.chRts);
            EXPECT_EQ(cfg.chHw->isChecked(), row.chHw);
            EXPECT_EQ(cfg.chSw->isChecked(), row.chSw);
            EXPECT_EQ(cfg.chRts->isEnabled(), !row.chHw);
        });
    }
    EXPECT_TRUE(fake->Calls().empty());
}

// Any speed from 50 to 4,000,000 may be typed; OK waits until the text is one.
TEST_F(ExchangeTest, ATypedSpeedIsShownTakenAndRefusedWhileItIsNone)
{
    port().SetSpeed(250000);
    open();
    struct Row
    {
        const char *typed;
        bool ok;
    };
    win.exchange([&](TCfgForm &cfg) {
        EXPECT_EQ(cfg.cbBaudRate->currentText(), "250000");
        for (const Row row : { Row { "", false }, Row { "4", false }, Row { "49", false },
                 Row { "50", true }, Row { "4000000", true }, Row { "1500000", true } }) {
            cfg.cbBaudRate->setEditText(row.typed);
            EXPECT_EQ(cfg.CfgOK->isEnabled(), row.ok) << row.typed;
        }
        cfg.CfgOK->click();
    });
    EXPECT_EQ(port().Speed(), 1500000);
    EXPECT_EQ(fake->Calls("sio_baud").front(), (Call { "sio_baud", { 1, 1500000 } }));

    win.exchange([&](TCfgForm &cfg) {
        EXPECT_EQ(cfg.cbBaudRate->currentText(), "1500000");
        EXPECT_EQ(cfg.cbBaudRate->currentIndex(), 21);
        cfg.cbBaudRate->setCurrentIndex(16);
        cfg.CfgOK->click();
    });
    EXPECT_EQ(port().BaudRate(), br115200);
    EXPECT_EQ(port().Speed(), 115200);
}

TEST_F(ExchangeTest, OkWithoutChangeOnAnOpenPortSendsEverySettingAgainInOrder)
{
    TPort &p = port();
    p.SetBaudRate(br19200);
    p.SetParity(prOdd);
    p.SetDataBits(dbSeven);
    p.SetStopBits(sbTwoStopBits);
    p.SetDTR(false);
    p.SetRTS(true); // shown checked in a box that chHw disables: still written
    p.SetCTSFlowControl(true);
    p.SetDSRFlowControl(true);
    p.SetOnOffOutFlowControl(true);
    p.SetOnOffInFlowControl(true);
    open();

    win.exchange(clickOk);

    const int32_t mode = SIO_BIT_7 | SIO_STOP_2 | SIO_P_ODD;
    std::vector<Call> expected = {
        { "sio_baud", { 1, 19200 } },
        { "sio_ioctl", { 1, br19200, mode } },
        { "sio_ioctl", { 1, br19200, mode } },
        { "sio_ioctl", { 1, br19200, mode } },
        { "sio_RTS", { 1, 1 } },
        { "sio_DTR", { 1, 0 } },
    };
    for (int flag = 0; flag < 4; ++flag) {
        expected.push_back({ "sio_getflow", { 1 } });
        expected.push_back({ "sio_flowctrl", { 1, SIO_FLOW_MASK } });
    }
    EXPECT_EQ(fake->Calls(), expected);
    EXPECT_TRUE(p.Opened());
    EXPECT_EQ(lamp(), QColor(Qt::red));
    EXPECT_TRUE(win.dialogs.messages.empty());
}

TEST_F(ExchangeTest, TheNameDecidesWhetherThePortIsOpenedAgain)
{
    struct Row
    {
        const char *what;
        bool openBefore;
        const char *typed; // nothing: left as filled
        bool enter; // confirmed with Enter in the port box, not the OK button
        std::vector<Call> first; // the calls the exchange starts with
        int32_t portNo;
    };
    const Row rows[] = {
        { "closed, unchanged", false, nullptr, false, { { "sio_open", { 1 } } }, 1 },
        { "open, case changed", true, "com1", true,
            { { "sio_flush", { 1, 2 } }, { "sio_close", { 1 } }, { "sio_open", { 1 } } }, 1 },
        { "open, beyond the list", true, "COM12", true,
            { { "sio_flush", { 1, 2 } }, { "sio_close", { 1 } }, { "sio_open", { 12 } } }, 12 },
        { "closed, beyond the list", false, "COM12", false, { { "sio_open", { 12 } } }, 12 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        win.form->btnClose->click();
        port().SetPort("COM1");
        if (row.openBefore)
            open();
        fake->ClearCalls();

        win.exchange([&](TCfgForm &cfg) {
            if (row.typed)
                cfg.cbPort->setEditText(row.typed);
            if (row.enter)
                press(cfg.cbPort->lineEdit(), Qt::Key_Return);
            else
                cfg.CfgOK->click();
            // Neither Enter nor the list may change what was typed.
            EXPECT_EQ(cfg.cbPort->count(), 8);
        });

        const std::vector<Call> calls = fake->Calls();
        ASSERT_GE(calls.size(), row.first.size());
        EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + row.first.size()), row.first);
        EXPECT_EQ(port().Port(), row.typed ? row.typed : "COM1");
        EXPECT_EQ(port().PortNo(), row.portNo);
        EXPECT_TRUE(port().Opened());
        EXPECT_EQ(lamp(), QColor(Qt::red));
        EXPECT_TRUE(win.dialogs.messages.empty());
    }
}

TEST_F(ExchangeTest, LeavingWithoutOkChangesNothing)
{
    const std::pair<const char *, std::function<void(TCfgForm &)>> ways[] = {
        { "cancel button", [](TCfgForm &cfg) { cfg.CfgCancel->click(); } },
        { "Escape", [](TCfgForm &cfg) { press(&cfg, Qt::Key_Escape); } },
        { "close box", [](TCfgForm &cfg) { cfg.close(); } },
    };
    open();
    for (const auto &[way, leave] : ways) {
        SCOPED_TRACE(way);
        win.exchange([&](TCfgForm &cfg) {
            cfg.cbPort->setEditText("COM5");
            cfg.cbBaudRate->setCurrentText("115200");
            cfg.cbParity->setCurrentText("Even");
            cfg.cbByteSize->setCurrentText("7");
            cfg.cbStopBits->setCurrentText("2");
            cfg.chHw->setChecked(true);
            cfg.chSw->setChecked(true);
            cfg.chDtr->setChecked(false);
            cfg.chRts->setChecked(false);
            leave(cfg);
        });
        const TPort &p = port();
        EXPECT_TRUE(fake->Calls().empty());
        EXPECT_EQ(p.Port(), "COM1");
        EXPECT_EQ(p.BaudRate(), br9600);
        EXPECT_EQ(p.GetMode(), SIO_BIT_8);
        EXPECT_TRUE(p.DTR() && p.RTS());
        EXPECT_FALSE(p.CTSFlowControl() || p.DSRFlowControl() || p.OnOffOutFlowControl()
            || p.OnOffInFlowControl());
        EXPECT_TRUE(p.Opened());
    }
    EXPECT_TRUE(win.dialogs.messages.empty());
}

TEST_F(ExchangeTest, ARejectedNameStopsTheExchangeInTheErrorBox)
{
    open();
    win.exchange([](TCfgForm &cfg) {
        cfg.cbPort->setEditText("PORT1");
        cfg.cbBaudRate->setCurrentText("115200");
        cfg.CfgOK->click();
    });
    EXPECT_EQ(win.dialogs.messages,
        (std::vector<Shown> {
            { "串口调试", "'PORT1' is not a valid integer value.", Icon::Error } }));
    // The rename closed the port; nothing after the name was written or opened.
    EXPECT_EQ(
        fake->Calls(), (std::vector<Call> { { "sio_flush", { 1, 2 } }, { "sio_close", { 1 } } }));
    EXPECT_EQ(port().Port(), "PORT1");
    EXPECT_EQ(port().PortNo(), 1);
    EXPECT_EQ(port().BaudRate(), br9600);
    EXPECT_FALSE(port().Opened());
    // The lamp shows the port as the rename left it: closed.
    EXPECT_EQ(lamp(), QColor(Qt::blue));

    // The next exchange shows the rejected text; the open button opens the previous number.
    win.exchange([](TCfgForm &cfg) { EXPECT_EQ(cfg.cbPort->currentText(), "PORT1"); });
    fake->ClearCalls();
    win.form->btnOpen->click();
    EXPECT_EQ(fake->Calls().front(), (Call { "sio_open", { 1 } }));
    EXPECT_EQ(lamp(), QColor(Qt::red));
}

// The termios back end over the user's own port map (in a configuration folder of the test's
// own), so that the dialog, the open button and the port agree on what a number means.
std::shared_ptr<pcomm::Backend> posixOverUserMap(const fs::path &configHome)
{
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    return std::make_shared<pcomm::RoutingBackend>(pcomm::DefaultPortMapDir());
}

class UserMapTest : public ::testing::Test
{
protected:
    UserMapTest() { pin(1, dev.slavePath()); }
    void pin(int32_t port, const fs::path &device)
    {
        PinPort(pcomm::DefaultPortMapDir(), port, device);
    }

    PtyDevice dev;
    TempDir config;
    BackendScope scope { posixOverUserMap(config.path()) };
    Window win;
};

TEST_F(UserMapTest, DeviceLabelFollowsWhatIsTyped)
{
    const std::string pty = dev.slavePath();
    win.exchange([&](TCfgForm &cfg) {
        EXPECT_EQ(cfg.lblDevice->text().toStdString(), pty);
        const std::pair<const char *, std::string> rows[] = {
            { "COM298", "设备不存在：/dev/ttyACM98" },
            { "COM300", "没有对应的设备" },
            { "PORT1", "不是有效的端口名称" },
            { "1", pty },
        };
        for (const auto &[typed, label] : rows) {
            cfg.cbPort->setEditText(typed);
            EXPECT_EQ(cfg.lblDevice->text().toStdString(), label) << typed;
        }
    });
}

TEST_F(UserMapTest, ListOffersThePortsPresentWhenShown)
{
    const QStringList fixed = { "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8" };
    auto offered = [&] {
        QStringList list;
        win.exchange([&](TCfgForm &cfg) {
            list = items(cfg.cbPort);
            EXPECT_EQ(cfg.cbPort->currentText(), "COM1");
        });
        EXPECT_EQ(list.mid(0, 8), fixed);
        // Whatever else this machine has: numbers beyond the eight, ascending, once each.
        const QStringList extra = list.mid(8);
        for (qsizetype i = 0; i < extra.size(); ++i) {
            const int n = extra[i].mid(3).toInt();
            EXPECT_GT(n, 8) << extra[i].toStdString();
            if (i > 0)
                EXPECT_LT(extra[i - 1].mid(3).toInt(), n);
        }
        return extra;
    };

    pin(3, dev.slavePath());
    pin(42, dev.slavePath());
    EXPECT_TRUE(offered().contains("COM42"));

    fs::remove(pcomm::DefaultPortMapDir() / "com42");
    pin(57, dev.slavePath());
    const QStringList now = offered();
    EXPECT_FALSE(now.contains("COM42"));
    EXPECT_TRUE(now.contains("COM57"));
}

TEST_F(UserMapTest, AMapFolderThatFailsPartWayStillShowsTheDialog)
{
    pin(42, dev.slavePath());
    pin(57, dev.slavePath());
    ReaddirFault fault(pcomm::DefaultPortMapDir(), 1, EIO);
    bool shown = false;
    win.exchange([&](TCfgForm &cfg) {
        shown = cfg.isVisible();
        EXPECT_EQ(items(cfg.cbPort).mid(0, 8),
            QStringList({ "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8" }));
        // Opening a number does not read the folder: COM1 still leads to its pinned device.
        EXPECT_EQ(cfg.lblDevice->text().toStdString(), dev.slavePath());
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(win.dialogs.messages, std::vector<Shown> {});
}

TEST_F(UserMapTest, DialogIsCentredOnTheScreen)
{
    win.exchange([](TCfgForm &cfg) {
        EXPECT_EQ(cfg.frameGeometry().center(), cfg.screen()->availableGeometry().center());
    });
}

TEST_F(UserMapTest, AFailedOpenSaysWhy)
{
    // Another program holds the device.
    ASSERT_EQ(::flock(dev.slave(), LOCK_EX | LOCK_NB), 0);
    win.exchange(clickOk);
    EXPECT_FALSE(win.form->Port1->Opened());
    EXPECT_EQ(win.dialogs.messages,
        (std::vector<Shown> { { "串口调试",
            "端口不存在或者被占用！\n" + QString::fromStdString(dev.slavePath())
                + " 正被其他程序占用。",
            Icon::None } }));
}

} // namespace
