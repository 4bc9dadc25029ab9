// Frames by pause against the kernel's own drivers, and the same on a pseudo-terminal: the device
// (the rig's echo) sends back frames written in pieces a short gap apart, frames a long gap apart,
// at 115,200 bit/s and, where the driver runs at it, 921,600, with the driver asked for low
// latency and without. The driver's flag (and an FTDI adapter's latency timer) follows the ask
// and is put back at close. The time from a byte written to its capture is printed for the note.

#include "LinuxLatency.h"
#include "Port.h"
#include "ReceivePath.h"
#include "RigDevices.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPause = 100ms;

class FramesOnDriverTest : public ::testing::TestWithParam<RigDevice>
{
protected:
    void SetUp() override
    {
        side = std::make_unique<DeviceSide>(device, home);
        port.SetPort("COM" + std::to_string(device.port));
        port.SetOnReceiveData([this](TPort &sender, int32_t waiting) {
            path.ReceiveData(sender, waiting);
            std::lock_guard guard(lock);
            readAt.push_back(Clock::now());
        });
        port.SetOnQuiet([this](TPort &sender) { path.Quiet(sender); });
        path.SetFrames(kPause);
        ASSERT_TRUE(port.Open()) << device.name << ": result " << port.LastResult();
        // The echo's pseudo-terminal may hold what an earlier test left.
        std::this_thread::sleep_for(200ms);
        path.Take();
    }

    // The driver's low latency flag, through a descriptor of our own (root opens an exclusive
    // port); -1 where there is none.
    int flag() const
    {
        const UniqueFd fd(::open(side->Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        return fd ? std::max(pcomm::LowLatencyFlag(fd.get()), -1) : -1;
    }
    // An FTDI adapter's latency timer in milliseconds; 0 for other devices.
    int latencyTimer() const
    {
        std::ifstream in("/sys/bus/usb-serial/devices/ttyUSB0/latency_timer");
        int ms = 0;
        return device.name == "Ftdi" && (in >> ms) ? ms : 0;
    }

    // Writes frames in pieces 20 ms apart, frames at least 250 ms apart. False when a short gap
    // came out at half the pause or more.
    bool write(const std::vector<std::vector<std::string>> &frames)
    {
        bool shortGaps = true;
        for (const auto &pieces : frames) {
            Clock::time_point last {};
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (i > 0) {
                    std::this_thread::sleep_for(20ms);
                    shortGaps = shortGaps && Clock::now() - last < kPause / 2;
                }
                EXPECT_EQ(port.Write(pieces[i].data(), int32_t(pieces[i].size())),
                    int32_t(pieces[i].size()));
                last = Clock::now();
            }
            std::this_thread::sleep_for(2 * kPause + 50ms);
        }
        return shortGaps;
    }

    // The frames handed over since the last call, once count came or the time is up.
    std::vector<std::string> frames(size_t count)
    {
        std::vector<std::string> got;
        Eventually(
            [&] {
                for (const auto &chunk : path.Take())
                    got.emplace_back(chunk.bytes.begin(), chunk.bytes.end());
                return got.size() >= count;
            },
            10s);
        return got;
    }

    const RigDevice device = GetParam();
    ConfigHome home;
    std::unique_ptr<DeviceSide> side;
    std::mutex lock;
    std::vector<Clock::time_point> readAt;
    TReceivePath path { 1 << 20, [] {} };
    // After the path: destroying the port waits for a worker handing over to it.
    TPort port;
};

TEST_P(FramesOnDriverTest, APauseOfTwiceTheSettingSplitsAndOneUnderHalfNever)
{
    const bool driver = !device.path.empty();
    const int flagBefore = flag();
    const int timerBefore = latencyTimer();
    for (const bool lowLatency : { false, true }) {
        port.SetLowLatency(lowLatency);
        // A driver without the flag refuses it being set, and the port reads as before.
        const bool taken = driver && (!lowLatency || device.lowLatency);
        EXPECT_EQ(port.LastResult(), taken ? SIO_OK : SIO_REFUSED) << device.name;
        if (driver)
            EXPECT_EQ(flag(), lowLatency && device.lowLatency ? 1 : flagBefore) << device.name;
        if (device.name == "Ftdi")
            EXPECT_EQ(latencyTimer(), lowLatency ? 1 : timerBefore);
        for (const int32_t speed : { 115200, 921600 }) {
            if (!device.Takes(speed))
                continue;
            SCOPED_TRACE(device.name + " at " + std::to_string(speed) + " bit/s, low latency "
                + (lowLatency ? "on" : "off"));
            port.SetSpeed(speed);
            bool measured = false;
            std::vector<std::string> got;
            for (int attempt = 0; attempt < 3 && !measured; ++attempt) {
                measured = write({ { "AB", "CD" }, { "EF", "G", "HI" } });
                got = frames(2);
                std::this_thread::sleep_for(2 * kPause);
                for (const auto &chunk : path.Take())
                    got.emplace_back(chunk.bytes.begin(), chunk.bytes.end());
            }
            ASSERT_TRUE(measured) << "the machine never kept a 20 ms gap under 50 ms";
            EXPECT_EQ(got, (std::vector<std::string> { "ABCD", "EFGHI" }));
        }
    }
    // Closing puts the driver back as it was found.
    port.SetLowLatency(true);
    ASSERT_TRUE(port.Close());
    EXPECT_EQ(flag(), flagBefore) << device.name;
    EXPECT_EQ(latencyTimer(), timerBefore) << device.name;
}

// Not a bound, a figure: how long a byte takes from the write to its capture, through the
// device and back, at 115,200 bit/s with low latency off and on.
TEST_P(FramesOnDriverTest, TimeFromAByteToItsCapture)
{
    port.SetSpeed(115200);
    for (const bool lowLatency : { false, true }) {
        port.SetLowLatency(lowLatency);
        std::vector<double> ms;
        for (int i = 0; i < 40; ++i) {
            {
                std::lock_guard guard(lock);
                readAt.clear();
            }
            const Clock::time_point written = Clock::now();
            ASSERT_EQ(port.Write("U", 1), 1);
            ASSERT_TRUE(Eventually(
                [&] {
                    std::lock_guard guard(lock);
                    return !readAt.empty();
                },
                5s))
                << device.name;
            std::lock_guard guard(lock);
            ms.push_back(
                std::chrono::duration<double, std::milli>(readAt.front() - written).count());
            std::this_thread::sleep_for(30ms);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("figure: %s byte to capture at 115200 bit/s, low latency %s: median %.1f ms, "
                    "90%% %.1f ms, largest %.1f ms (%zu bytes)\n",
            device.name.c_str(), lowLatency ? "on" : "off", ms[ms.size() / 2],
            ms[ms.size() * 9 / 10], ms.back(), ms.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, FramesOnDriverTest, ::testing::ValuesIn(RigDevices()),
    [](const auto &info) { return info.param.name; });

} // namespace
