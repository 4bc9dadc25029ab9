// The adapter chips under the window, as they saw it (tools/usbchip records what the kernel's
// ch341, cp210x and pl2303 drivers asked each chip for): DTR and RTS from the status bar's
// toggles, a pulse and the ESP32 boot loader reset of their menu, and the chip's input lines on
// the status bar's lamps. The layer's settings on the chips are in DriverTest.

#include "Config.h"
#include "EventLoop.h"
#include "Lamp.h"
#include "LineToggles.h"
#include "MainForm.h"
#include "PortSession.h"
#include "RecordingDialogs.h"
#include "RigDevices.h"
#include "StatusBar.h"

#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>

using namespace std::chrono_literals;

namespace {

// The states of DTR and RTS the chip went through, each with the time it was set.
struct LineState
{
    int64_t us;
    bool dtr, rts;
};

std::vector<LineState> lineStates(const std::vector<ChipRecord> &records, size_t from = 0)
{
    std::vector<LineState> states;
    for (size_t i = from; i < records.size(); ++i)
        if (records[i].what == "lines" && records[i].args.size() == 2)
            states.push_back(
                { records[i].us, records[i].args[0] == "1", records[i].args[1] == "1" });
    return states;
}

double milliseconds(int64_t us)
{
    return double(us) / 1000.0;
}

// The chip under the window: the status bar's DTR and RTS toggles, a pulse and the ESP32 reset
// of their menu, and the input lamps.
class ChipWindowTest : public ::testing::TestWithParam<RigDevice>
{
protected:
    ChipWindowTest()
    {
        form->Port1->SetPort("COM" + std::to_string(device.port));
        form->SetCfgForm(new TCfgForm(form.get()));
        form->show();
        form->btnOpen->click();
    }

    bool idle()
    {
        return PumpUntil([&] { return !form->Session().Busy(); }, 30s);
    }
    std::string lamp(size_t i) const
    {
        return form->stbStatus->shpModem[i]->toolTip().toStdString();
    }

    const RigDevice device = GetParam();
    ConfigHome home;
    DeviceSide side { device, home };
    RecordingDialogs dialogs;
    std::unique_ptr<TfrmMain> form = std::make_unique<TfrmMain>(dialogs);
    TLineToggles &lines = *form->pnlLines;
};

TEST_P(ChipWindowTest, TheTogglesAndAPulseReachTheChip)
{
    ASSERT_TRUE(form->Port1->Opened()) << device.name;
    ASSERT_TRUE(idle());
    struct Row
    {
        QToolButton *button;
        bool dtr, rts; // at the chip after the click
    };
    for (const Row row : { Row { lines.btnDtr, false, true }, Row { lines.btnRts, false, false },
             Row { lines.btnDtr, true, false }, Row { lines.btnRts, true, true } }) {
        row.button->click();
        ASSERT_TRUE(idle());
        const std::vector<LineState> states = lineStates(side.ChipRecords());
        ASSERT_FALSE(states.empty()) << device.name;
        EXPECT_EQ(states.back().dtr, row.dtr) << device.name;
        EXPECT_EQ(states.back().rts, row.rts) << device.name;
        EXPECT_TRUE(dialogs.messages.empty()) << device.name << ": " << dialogs.messages.front();
    }

    // DTR off for the pulse's length, then on again.
    const size_t before = side.ChipRecords().size();
    lines.Pulse(TModemOutput::Dtr);
    ASSERT_TRUE(idle());
    const std::vector<LineState> states = lineStates(side.ChipRecords(), before);
    ASSERT_EQ(states.size(), 2u) << device.name;
    EXPECT_FALSE(states[0].dtr) << device.name;
    EXPECT_TRUE(states[1].dtr) << device.name;
    const int64_t length = states[1].us - states[0].us;
    std::printf("%s: a DTR pulse of %d ms lasted %.1f ms at the chip\n", device.name.c_str(),
        lines.PulseMs(), milliseconds(length));
    EXPECT_GE(length, int64_t(lines.PulseMs()) * 1000) << device.name;
}

// The README's reset: DTR off and RTS on; 100 ms later DTR on and RTS off; 50 ms later DTR off.
// The chip must see exactly these three states: never both lines on between the first two steps
// (EN released while IO0 is still high starts the chip's own program instead). The gaps are
// measured on the chip's clock. A loaded machine may make them longer, never shorter: every try
// must be at least as long as stated, and up to five tries look for one within 10 ms of it. When
// none is, on an emulated machine under load, the closest is reported instead of failing.
TEST_P(ChipWindowTest, TheEsp32ResetReachesTheChipInOrderAndOnTime)
{
    ASSERT_TRUE(form->Port1->Opened()) << device.name;
    ASSERT_TRUE(idle());
    const LineState wanted[]
        = { { 0, false, true }, { 100'000, true, false }, { 150'000, false, false } };
    std::optional<std::pair<int64_t, int64_t>> closest; // the longest overshoot of a try's gaps
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const size_t before = side.ChipRecords().size();
        lines.ResetIntoBootLoader();
        ASSERT_TRUE(idle());
        const std::vector<LineState> states = lineStates(side.ChipRecords(), before);
        std::string seen;
        for (const LineState &s : states)
            seen += std::string(seen.empty() ? "" : ", ") + "+"
                + std::to_string((s.us - states[0].us) / 1000) + " ms DTR " + (s.dtr ? "on" : "off")
                + " RTS " + (s.rts ? "on" : "off");
        std::printf("%s: ESP32 reset, try %d, at the chip: %s\n", device.name.c_str(), attempt,
            seen.c_str());
        ASSERT_EQ(states.size(), std::size(wanted)) << device.name << ": " << seen;
        int64_t overshoot = 0;
        for (size_t i = 0; i < states.size(); ++i) {
            ASSERT_EQ(states[i].dtr, wanted[i].dtr)
                << device.name << ": step " << i << ": " << seen;
            ASSERT_EQ(states[i].rts, wanted[i].rts)
                << device.name << ": step " << i << ": " << seen;
            if (i == 0)
                continue;
            const int64_t gap = states[i].us - states[i - 1].us;
            const int64_t stated = wanted[i].us - wanted[i - 1].us;
            EXPECT_GE(gap, stated) << device.name << ": step " << i << ": " << seen;
            overshoot = std::max(overshoot, gap - stated);
        }
        if (!closest || overshoot < closest->second)
            closest = { attempt, overshoot };
        if (overshoot <= 10'000)
            break;
    }
    ASSERT_TRUE(closest);
    const std::string outcome = device.name + ": ESP32 reset within "
        + std::to_string(closest->second / 1000) + " ms of the stated gaps at the chip (try "
        + std::to_string(closest->first) + ")";
    if (closest->second > 10'000)
        RigRequest(("note " + outcome + ": no try within 10 ms on this machine's load").c_str());
    else
        std::printf("%s\n", outcome.c_str());
}

TEST_P(ChipWindowTest, TheChipsInputLinesShowOnTheLamps)
{
    ASSERT_TRUE(form->Port1->Opened()) << device.name;
    static const char *const names[] = { "CTS", "DSR", "DCD", "RI" };
    for (const std::string row : { "CTS", "DSR", "DCD", "RI", "CTS DSR DCD RI", "" }) {
        side.SetChipInputs(row);
        const auto shows = [&] {
            for (size_t i = 0; i < std::size(names); ++i) {
                const bool on = (" " + row + " ").find(std::string(" ") + names[i] + " ")
                    != std::string::npos;
                if (lamp(i) != std::string(names[i]) + "：" + (on ? "开" : "关"))
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(PumpUntil(shows, 10s))
            << device.name << ": inputs \"" << row << "\" showed " << lamp(0) << " " << lamp(1)
            << " " << lamp(2) << " " << lamp(3);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, ChipWindowTest, ::testing::ValuesIn(RigChips()),
    [](const auto &info) { return info.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ChipWindowTest);

// FunctionFS cannot make the PL2303 HX the issue is about: the driver tells an HX (USB 1.1) from
// a TA (USB 2.0) by the device descriptor's bcdUSB, which the gadget framework always sets to
// 2.00 on a high-speed controller. The kernel's log says what the driver took the chip for.
class Pl2303TypeTest : public ::testing::TestWithParam<RigDevice>
{
};

TEST_P(Pl2303TypeTest, TheDriverTakesTheChipForATa)
{
    ConfigHome home;
    DeviceSide side(GetParam(), home);
    const UniqueFd log(::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(log) << "no kernel log";
    std::string type;
    char record[8192];
    for (ssize_t n; (n = ::read(log.get(), record, sizeof record)) != 0;) {
        if (n < 0 && errno == EPIPE)
            continue;
        if (n < 0)
            break;
        const std::string line(record, size_t(n));
        if (const size_t at = line.find("pl2303 ");
            at != std::string::npos && line.find("device type: ") != std::string::npos)
            type = line.substr(at, line.find('\n') - at);
    }
    std::printf("kernel log: %s\n", type.c_str());
    EXPECT_NE(type.find("device type: TA"), std::string::npos) << type;
}

std::vector<RigDevice> pl2303()
{
    std::vector<RigDevice> found;
    for (const RigDevice &device : RigChips())
        if (device.name == "Pl2303")
            found.push_back(device);
    return found;
}

INSTANTIATE_TEST_SUITE_P(Devices, Pl2303TypeTest, ::testing::ValuesIn(pl2303()),
    [](const auto &info) { return info.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Pl2303TypeTest);

} // namespace
