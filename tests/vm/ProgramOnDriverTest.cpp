// The whole program over a USB adapter that is pulled out and plugged back in: started as
// app/main.cpp starts it, from its command line (--port COM100 --open) with what its settings file
// remembers (a speed of 3,000,000 bit/s and "自动重连"), bytes sent and received, the adapter
// pulled out (one message, the port closed) and plugged back (the port reopened with its
// settings, data flowing again). And the program itself, started as a user starts it.

#include "CommandLine.h"
#include "Config.h"
#include "EventLoop.h"
#include "MainForm.h"
#include "PreferenceKeeper.h"
#include "Preferences.h"
#include "ReceiveView.h"
#include "RecordingDialogs.h"
#include "RigDevices.h"
#include "Spawn.h"
#include "StatusBar.h"
#include "TestUtil.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Outside the rig this list is empty: RigDevices then gives only the pseudo-terminal, which is
// pluggable but has no fixed path, so the path check drops it. In the Base part only the FTDI is
// left, as the UART cannot be pulled out.
std::vector<RigDevice> adapters()
{
    std::vector<RigDevice> found;
    for (const RigDevice &device : RigDevicesWhere(&RigDevice::pluggable))
        if (!device.path.empty())
            found.push_back(device);
    return found;
}

class ProgramOnDriverTest : public ::testing::TestWithParam<RigDevice>
{
protected:
    // The fixture's members are built before SetUp runs, so the device's far side is already up
    // when the settings are written.
    void SetUp() override
    {
        TPreferences remembered;
        remembered.baud = device.fastSpeed;
        remembered.reopen = true;
        remembered.sendText = "55 AA";
        ASSERT_EQ(SavePreferences(PreferencesFile(), remembered, {}), TSettingsWrite::Written)
            << device.name;
    }

    const RigDevice device = GetParam();
    ConfigHome home;
    // Initialised from device and home, so it must stay declared after both. It is also destroyed
    // before them, which ends its echo thread first.
    DeviceSide side { device, home };
};

TEST_P(ProgramOnDriverTest, RunsFromItsCommandLineThroughAnUnplugAndAReplug)
{
    TCommandLine cli = ParseCommandLine(
        { "--port", QStringLiteral("COM%1").arg(device.port), "--open" });
    QString out, err;
    ASSERT_FALSE(RunCommandLine(cli, out, err)) << err.toStdString();

    RecordingDialogs dialogs;
    TfrmMain frmMain(dialogs);
    TCfgForm CfgForm(&frmMain);
    frmMain.SetCfgForm(&CfgForm);
    TPreferenceKeeper keeper(frmMain, dialogs, PreferencesFile(), { cli.port, cli.baud });
    frmMain.show();
    // Queued, so the click runs only once PumpUntil below turns the event loop, with the window
    // already shown.
    QMetaObject::invokeMethod(frmMain.btnOpen, &QPushButton::click, Qt::QueuedConnection);

    TPort &port = *frmMain.Port1;
    const TStatusModel &status = frmMain.stbStatus->Model();
    ASSERT_TRUE(PumpUntil([&] { return port.Opened(); })) << device.name << ": not opened";
    // For the FTDI this reads "COM100 · /dev/ttyUSB0 · 3000000 8N1". The command line gives no
    // speed, so the number can only match if the remembered one was applied.
    const QString line = QStringLiteral("COM%1 · %2 · %3 8N1")
                             .arg(device.port)
                             .arg(QString::fromStdString(device.path))
                             .arg(device.fastSpeed);
    EXPECT_EQ(status.PortText(), line) << device.name;
    EXPECT_TRUE(status.RunsText().isEmpty()) << device.name << ": " << status.RunsText().toStdString();
    EXPECT_TRUE(dialogs.messages.empty()) << device.name << ": " << dialogs.messages.front();

    // The received text is not cleared between calls, so times counts all sends so far: the second
    // call expects "55 AA 55 AA ". The comparison is exact, so a lost or extra byte runs into the
    // 10 s limit. Line breaks of the view are ignored.
    const auto sendAndSee = [&](int times) {
        frmMain.btnSend->click();
        const QString want = QString("55 AA ").repeated(times);
        return PumpUntil([&] { return frmMain.memReceive->ReceivedText().remove(u'\n') == want; }, 10s);
    };
    EXPECT_TRUE(sendAndSee(1)) << device.name << ": received "
                               << frmMain.memReceive->ReceivedText().toStdString();

    ASSERT_TRUE(side.Unplug()) << device.name << ": still there after the unplug";
    EXPECT_TRUE(PumpUntil([&] { return !port.Opened(); }, 10s)) << device.name << ": still open";
    EXPECT_TRUE(PumpUntil([&] { return status.ReplugState() == TStatusModel::Replug::Waiting; }))
        << device.name;
    // Leaves time for a surplus message to turn up before the count is checked.
    Pump(500ms);
    EXPECT_EQ(dialogs.messages.size(), 1u) << device.name << ": one message for the unplug";

    ASSERT_TRUE(side.Plug()) << device.name << ": did not come back";
    EXPECT_TRUE(PumpUntil([&] { return port.Opened(); }, 15s)) << device.name << ": not reopened";
    EXPECT_EQ(status.ReplugState(), TStatusModel::Replug::Reopened) << device.name;
    pcomm::LineState state;
    ASSERT_TRUE(port.ReadLineState(state)) << device.name;
    // This equality needs a fastSpeed that the driver reads back unchanged. The CP2102's 921600
    // does; its 1,500,000 would come back as 1,000,000.
    EXPECT_EQ(state.speed, device.fastSpeed) << device.name << ": reopened at another speed";
    EXPECT_EQ(status.PortText(), line) << device.name;
    EXPECT_TRUE(sendAndSee(2)) << device.name << ": after the replug received "
                               << frmMain.memReceive->ReceivedText().toStdString();
    // Still the one message from the unplug, as the list is not emptied in between.
    EXPECT_EQ(dialogs.messages.size(), 1u) << device.name << ": the reopening said something";
}

TEST_P(ProgramOnDriverTest, TheProgramItselfOpensTheAdapterNamedOnItsCommandLine)
{
    const char *program = std::getenv("SERIALDESK");
    if (!program)
        GTEST_SKIP() << "SERIALDESK does not name the program";
    // The adapter chips are opened by the program in the window's case above.
    if (device.far == RigFar::Chip)
        GTEST_SKIP() << device.name << ": started on the FTDI and the CDC-ACM device";
    // Set on the spawning thread and read on this one; 0 means that the program has not started
    // yet.
    std::atomic<pid_t> pid { 0 };
    Ran ran;
    std::thread run([&] {
        ran = Spawn({ program, "--port", device.path, "--open" }, [&](pid_t started) { pid = started; });
    });
    // EXPECT, not ASSERT: leaving the test here would destroy a joinable thread, which calls
    // std::terminate, and would skip the signal that ends the program.
    EXPECT_TRUE(Eventually([&] { return pid != 0 && Holds(pid, device.path); }, 60s))
        << device.name << ": the program did not open " << device.path;
    // With a pid of 0, kill would signal the test's own process group.
    if (pid != 0)
        ::kill(pid, SIGTERM);
    // ran is written by the other thread, so it may be read only after the join.
    run.join();
    // SIGTERM is 15, so the expected status is 143.
    EXPECT_EQ(ran.status, 128 + SIGTERM) << device.name << ": " << ran.err;
}

INSTANTIATE_TEST_SUITE_P(Devices, ProgramOnDriverTest, ::testing::ValuesIn(adapters()),
    [](const auto &info) { return info.param.name; });
// Without this, GoogleTest reports a failure where adapters() is empty, as it is outside the rig.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ProgramOnDriverTest);

} // namespace
