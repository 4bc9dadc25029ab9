// Reopening a port whose device went away once the device comes back, headless: a
// pseudo-terminal pinned as COM7 hangs up and a new one is pinned under the same number.

#include "Config.h"
#include "ConfigHome.h"
#include "EventLoop.h"
#include "Lamp.h"
#include "MainForm.h"
#include "ReceiveArea.h"
#include "RecordingDialogs.h"
#include "ReplugWatch.h"
#include "StatusBar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using Replug = TStatusModel::Replug;

class ReplugTest : public ::testing::Test
{
protected:
    ReplugTest()
    {
        home.pin(7, dev->slavePath());
        form->Port1->SetPort("COM7");
        form->SetCfgForm(new TCfgForm(form.get()));
    }

    void open()
    {
        form->btnOpen->click();
        ASSERT_TRUE(form->Port1->Opened());
    }

    // The device goes away; the window closes the port and says so.
    void pullOut()
    {
        dev->hangUp();
        ASSERT_TRUE(PumpUntil([&] { return !form->Port1->Opened(); }));
        // Another process may be handed the same pseudo-terminal number at once: the port's number
        // leads nowhere until the test plugs a device in again.
        home.pin(7, home.mapDir() / "unplugged");
        ASSERT_FALSE(dialogs.messages.empty());
        EXPECT_EQ(dialogs.messages.back().text, "端口已断开，设备可能已被拔出。");
    }

    // A device again under the same number.
    void plugBackIn()
    {
        dev = std::make_unique<PtyDevice>();
        home.pin(7, dev->slavePath());
    }

    Replug replug() const { return form->stbStatus->Model().ReplugState(); }

    std::unique_ptr<PtyDevice> dev = std::make_unique<PtyDevice>();
    ConfigHome home;
    RecordingDialogs dialogs;
    std::unique_ptr<TfrmMain> form = std::make_unique<TfrmMain>(dialogs);
};

TEST_F(ReplugTest, ReopensWithTheSameSettingsWhenTheDeviceComesBack)
{
    form->stbStatus->chkReopen->setChecked(true);
    form->Port1->SetBaudRate(br115200);
    // A pseudo-terminal has no parity: the status bar says so beside the port.
    form->Port1->SetParity(prEven);
    open();
    pullOut();
    const size_t messages = dialogs.messages.size();
    EXPECT_EQ(replug(), Replug::Waiting);
    EXPECT_EQ(form->stbStatus->lblReplug->FullText(), "等待设备重新接入…");

    plugBackIn();
    ASSERT_TRUE(PumpUntil([&] { return form->Port1->Opened(); }));
    EXPECT_EQ(replug(), Replug::Reopened);
    EXPECT_FALSE(form->stbStatus->lblReplug->isHidden());
    EXPECT_EQ(form->shpComState->Color(), QColor(Qt::red));
    EXPECT_EQ(form->stbStatus->lblPort->toolTip(),
        QStringLiteral("COM7 · %1 · 115200 8E1").arg(dev->slavePath().c_str()));
    EXPECT_EQ(form->stbStatus->lblRuns->FullText(), "实际 115200 8N1");
    // No message this time, and the texts beside the port never widen the window.
    EXPECT_EQ(dialogs.messages.size(), messages);
    form->show();
    QCoreApplication::sendPostedEvents();
    EXPECT_LE(form->layout()->minimumSize().width(), 524);
    pcomm::LineState state;
    ASSERT_TRUE(form->Port1->ReadLineState(state));
    EXPECT_EQ(state.speed, 115200);
    dev->send("\x7E");
    EXPECT_TRUE(PumpUntil([&] { return form->memReceive->ReceivedText() == "7E "; }));

    // Gone again: waiting again.
    pullOut();
    EXPECT_EQ(replug(), Replug::Waiting);
    plugBackIn();
    EXPECT_TRUE(PumpUntil([&] { return form->Port1->Opened(); }));
}

// A device that goes while a pulse plays (a board that resets its own USB port does) and is
// back before the pulse would have ended: the pulse stops with the device, and the device is
// opened again once it is back.
TEST_F(ReplugTest, ADeviceThatComesBackDuringAPulseIsReopened)
{
    form->stbStatus->chkReopen->setChecked(true);
    open();
    form->Session().PlayLines(PulseSteps(TModemOutput::Dtr, true, 2000));
    ASSERT_TRUE(form->Session().Busy());
    pullOut();
    EXPECT_FALSE(form->Session().Busy());
    plugBackIn();
    EXPECT_TRUE(PumpUntil([&] { return form->Port1->Opened(); }));
    EXPECT_EQ(replug(), Replug::Reopened);
}

// The user's own act, or the option switched off, ends the waiting: a device that comes back
// afterwards stays closed.
TEST_F(ReplugTest, WaitsOnlyWhileTheUserWantsIt)
{
    struct Row
    {
        const char *name;
        bool option;
        std::function<void(TfrmMain &)> act;
    };
    const Row rows[] = {
        { "the option off", false, [](TfrmMain &) {} },
        { "the user closes", true, [](TfrmMain &f) { f.btnClose->click(); } },
        { "the user opens", true, [](TfrmMain &f) { f.btnOpen->click(); } },
        { "the user switches the option off", true,
            [](TfrmMain &f) { f.stbStatus->chkReopen->setChecked(false); } },
        { "the user changes settings", true,
            [this](TfrmMain &f) {
                dialogs.user = [](QDialog &d) { static_cast<TCfgForm &>(d).CfgOK->click(); };
                f.btnSetParam->click();
                dialogs.user = nullptr;
            } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        dialogs.messages.clear();
        form->stbStatus->chkReopen->setChecked(row.option);
        open();
        pullOut();
        row.act(*form);
        EXPECT_EQ(replug(), Replug::None);
        EXPECT_TRUE(form->stbStatus->lblReplug->isHidden());
        plugBackIn();
        Pump(300ms);
        EXPECT_FALSE(form->Port1->Opened());
    }
}

// An adapter pinned by its stable name: the folder of that name goes away with the last adapter
// and comes back with it.
TEST(ReplugWatch, SeesALinkComeBackInAFolderThatWasGone)
{
    ConfigHome home;
    TempDir dev;
    const fs::path byId = dev.path() / "serial" / "by-id";
    home.pin(3, byId / "usb-FTDI_A50285BI-if00-port0");
    fs::create_directories(home.mapDir());
    TReplugWatch watch;
    int back = 0;
    QObject::connect(&watch, &TReplugWatch::Back, [&] { ++back; });
    watch.Watch(3, home.mapDir(), { byId / "usb-FTDI_A50285BI-if00-port0", true });
    Pump(50ms);
    EXPECT_EQ(back, 0);

    PtyDevice pty;
    fs::create_directories(byId);
    fs::create_symlink(pty.slavePath(), byId / "usb-FTDI_A50285BI-if00-port0");
    EXPECT_TRUE(PumpUntil([&] { return back > 0; }));
    watch.Stop();
}

// A pinned number waits for its pin only: while the link is gone, even for the moment `ln -sf`
// takes, the fixed ranges' device of the number (COM1 is /dev/ttyS0, which every machine has) is
// never taken for the device that went away. Nothing is opened here.
TEST(ReplugWatch, APinnedNumberNeverFallsBackToTheFixedRanges)
{
    ConfigHome home;
    PtyDevice first;
    home.pin(1, first.slavePath());
    TReplugWatch watch;
    int back = 0;
    QObject::connect(&watch, &TReplugWatch::Back, [&] { ++back; });
    std::error_code ec;
    const std::optional<pcomm::PortTarget> gone = pcomm::ResolveTarget(1, home.mapDir(), ec);
    ASSERT_TRUE(gone && gone->pinned);
    fs::remove(home.mapDir() / "com1");
    ASSERT_TRUE(fs::exists("/dev/ttyS0"));
    watch.Watch(1, home.mapDir(), *gone);
    Pump(300ms);
    EXPECT_EQ(back, 0);
    // Pinned anew, to another device: that is the pin leading somewhere again.
    PtyDevice second;
    home.pin(1, second.slavePath());
    EXPECT_TRUE(PumpUntil([&] { return back > 0; }));
    watch.Stop();
}

// The layer keeps a reopen to the way the device went: a number that led to a path of the fixed
// ranges does not reopen on a pin made since, nor a pinned one on anything but its pin.
TEST(ReopenOnly, AReopenOpensTheDeviceThatWentAwayAndNoOther)
{
    ConfigHome home;
    PtyDevice pty;
    home.pin(150, pty.slavePath());
    const pcomm::PortTarget fixed { "/dev/ttyUSB49", false, false };
    EXPECT_EQ(pcomm::ReopenOnly(150, &fixed), SIO_OK);
    EXPECT_EQ(sio_open(150), SIO_NODEVICE);
    std::error_code ec;
    const std::optional<pcomm::PortTarget> pinned = pcomm::ResolveTarget(150, home.mapDir(), ec);
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pcomm::ReopenOnly(150, &*pinned), SIO_OK);
    EXPECT_EQ(sio_open(150), SIO_OK);
    EXPECT_EQ(sio_close(150), SIO_OK);
    EXPECT_EQ(pcomm::ReopenOnly(150, nullptr), SIO_OK);
}

} // namespace
