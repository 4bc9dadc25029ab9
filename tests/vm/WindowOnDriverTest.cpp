// The window over the kernel's own drivers: a speed the device does not take is told and the
// status bar shows the line the device runs at; the modem lamps follow the lines DTR and RTS
// drive through the UART's loopback.

#include "Config.h"
#include "EventLoop.h"
#include "Lamp.h"
#include "MainForm.h"
#include "RecordingDialogs.h"
#include "RigDevices.h"
#include "StatusBar.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>

namespace {

class WindowOnDriverTest : public ::testing::TestWithParam<RigDevice>
{
protected:
    WindowOnDriverTest()
    {
        form->Port1->SetPort("COM" + std::to_string(device.port));
        form->SetCfgForm(new TCfgForm(form.get()));
        form->show();
    }

    const TStatusModel &status() const { return form->stbStatus->Model(); }
    std::string lamp(size_t i) const { return form->stbStatus->shpModem[i]->toolTip().toStdString(); }

    const RigDevice device = GetParam();
    ConfigHome home;
    DeviceSide side { device, home };
    RecordingDialogs dialogs;
    std::unique_ptr<TfrmMain> form = std::make_unique<TfrmMain>(dialogs);
};

TEST_P(WindowOnDriverTest, ASpeedTheDeviceDoesNotRunAtIsToldAndShownAsItRuns)
{
    // A 16550 drops 921,600 to 9,600, and divides its clock into 28,800 for 31,250 (MIDI); a
    // CP2102 runs at 38,400 for 31,250.
    for (const int32_t asked : { 921600, 31250 }) {
        dialogs.messages.clear();
        form->Port1->SetSpeed(asked);
        form->btnOpen->click();
        ASSERT_TRUE(form->Port1->Opened()) << device.name;
        const QString port = status().PortText(), runs = status().RunsText();
        if (device.Takes(asked)) {
            EXPECT_TRUE(dialogs.messages.empty()) << device.name << ": " << dialogs.messages.front();
            EXPECT_TRUE(runs.isEmpty()) << device.name << ": " << runs.toStdString();
            EXPECT_TRUE(port.endsWith(QStringLiteral(" · %1 8N1").arg(asked)))
                << device.name << ": " << port.toStdString();
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1u) << device.name << " at " << asked;
            const int32_t readBack = device.ReadsBack(asked);
            const QString said = QStringLiteral("波特率 %1（实际 %2）").arg(asked).arg(readBack);
            EXPECT_TRUE(dialogs.messages[0].text.contains(said))
                << device.name << ": " << dialogs.messages[0];
            EXPECT_TRUE(dialogs.messages[0].text.endsWith(
                QStringLiteral("设备实际运行于 %1 8N1。").arg(readBack)))
                << device.name << ": " << dialogs.messages[0];
            EXPECT_EQ(runs, QStringLiteral("实际 %1 8N1").arg(readBack)) << device.name;
            EXPECT_EQ(form->stbStatus->lblRuns->FullText(), runs) << device.name;
            EXPECT_FALSE(form->stbStatus->lblRuns->isHidden()) << device.name;
        }
        form->btnClose->click();
    }
}

TEST_P(WindowOnDriverTest, LampsShowTheLinesThatDtrAndRtsDriveInLoopback)
{
    if (!device.loopback)
        GTEST_SKIP() << device.name << " has no loopback";
    form->btnOpen->click();
    ASSERT_TRUE(form->Port1->Opened()) << device.name;
    const UniqueFd wire(::open(side.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    int loop = ModemLoopback;
    ASSERT_EQ(::ioctl(wire.get(), TIOCMBIS, &loop), 0) << device.name << ": no loopback";
    struct Row
    {
        bool dtr, rts;
    };
    for (const Row row : { Row { false, true }, Row { true, false }, Row { true, true } }) {
        // As the user does it: the settings dialog's output lines, then OK.
        dialogs.user = [&](QDialog &dialog) {
            auto &cfg = static_cast<TCfgForm &>(dialog);
            cfg.chDtr->setChecked(row.dtr);
            cfg.chRts->setChecked(row.rts);
            cfg.CfgOK->click();
        };
        form->btnSetParam->click();
        const auto word = [](bool on) { return on ? "开" : "关"; };
        const std::string cts = std::string("CTS：") + word(row.rts);
        const std::string dsr = std::string("DSR：") + word(row.dtr);
        EXPECT_TRUE(PumpUntil([&] { return lamp(0) == cts && lamp(1) == dsr; }, std::chrono::seconds(5)))
            << device.name << ": DTR " << row.dtr << ", RTS " << row.rts << " showed " << lamp(0)
            << " and " << lamp(1);
    }
    ::ioctl(wire.get(), TIOCMBIC, &loop);
}

INSTANTIATE_TEST_SUITE_P(Devices, WindowOnDriverTest, ::testing::ValuesIn(RigDevices()),
    [](const auto &info) { return info.param.name; });

} // namespace
