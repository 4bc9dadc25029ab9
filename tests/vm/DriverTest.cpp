// The serial layer against the kernel's own drivers, and the same cases on a pseudo-terminal:
// each setting read back after it is set and reported as the device took it, every byte value
// both ways, megabytes both ways, BREAK among data, modem lines, and a device pulled out while
// data flows.

#include "BackendRules.h"
#include "Port.h"
#include "RigDevices.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/ioctl.h>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

// What a port's polling thread reads, as the receive handler of the window does. The handlers
// share what they fill, so that a worker still running one after the collector went harms nothing.
class Collector
{
public:
    explicit Collector(TPort &port)
    {
        port.SetOnReceiveData([got = got_](TPort &sender, int32_t waiting) {
            uint8_t buf[4096];
            const int32_t n = sender.Read(buf, std::min<int32_t>(waiting, sizeof buf));
            std::lock_guard guard(got->lock);
            got->bytes.append(reinterpret_cast<char *>(buf), size_t(std::max(n, 0)));
        });
        port.SetOnDeviceGone([got = got_](TPort &) { ++got->gone; });
    }
    size_t size() const
    {
        std::lock_guard guard(got_->lock);
        return got_->bytes.size();
    }
    std::string bytes() const
    {
        std::lock_guard guard(got_->lock);
        return got_->bytes;
    }
    // True once count bytes arrived.
    bool waitFor(size_t count, std::chrono::milliseconds limit)
    {
        return Eventually([&] { return size() >= count; }, limit);
    }
    int gone() const { return got_->gone; }

private:
    struct Got
    {
        std::mutex lock;
        std::string bytes;
        std::atomic<int> gone { 0 };
    };
    std::shared_ptr<Got> got_ = std::make_shared<Got>();
};

// Where two byte strings first differ, for a message.
std::string firstDifference(const std::string &want, const std::string &got)
{
    const auto [w, g] = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
    if (w == want.end() && g == got.end())
        return "none";
    char text[120];
    std::snprintf(text, sizeof text, "at byte %zu of %zu: sent 0x%02X, received %s",
        size_t(w - want.begin()), want.size(), w == want.end() ? 0 : uint8_t(*w),
        g == got.end() ? "nothing more" : ("0x" + std::to_string(uint8_t(*g))).c_str());
    return text;
}

std::string patternBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char &c : bytes)
        c = char(random());
    return bytes;
}

// Hands bytes to the port in blocks, as the writing thread of the window does; the count taken.
size_t writeAll(TPort &port, const std::string &bytes, size_t block = 4096)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const int32_t n = port.Write(bytes.data() + done,
            int32_t(std::min(block, bytes.size() - done)));
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return done;
}

double processCpuSeconds()
{
    rusage use {};
    ::getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec)
        + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

class DriverTest : public ::testing::TestWithParam<RigDevice>
{
protected:
    void SetUp() override
    {
        side = std::make_unique<DeviceSide>(device, home);
        port.SetPort("COM" + std::to_string(device.port));
        ASSERT_TRUE(port.Open()) << device.name << ": " << side->Path()
                                 << " does not open, result " << port.LastResult();
    }

    // Sends bytes at speed through the device and back, and checks that they come back exact.
    void roundTrip(const std::string &bytes, int32_t speed, std::chrono::seconds limit)
    {
        port.SetSpeed(speed);
        ASSERT_EQ(port.LastResult(), SIO_OK) << device.name << ": " << speed << " bit/s refused";
        Collector back(port);
        const size_t sent = writeAll(port, bytes, 64 * 1024);
        EXPECT_EQ(sent, bytes.size()) << device.name << ": the driver took only part";
        back.waitFor(bytes.size(), limit);
        EXPECT_EQ(back.size(), bytes.size()) << device.name << " at " << speed << " bit/s";
        EXPECT_TRUE(back.bytes() == bytes) << device.name << " at " << speed
                                           << " bit/s: first difference "
                                           << firstDifference(bytes, back.bytes());
    }

    const RigDevice device = GetParam();
    ConfigHome home;
    std::unique_ptr<DeviceSide> side;
    TPort port;
};

TEST_P(DriverTest, EverySpeedIsReadBackAndReportedAsItTook)
{
    std::vector<int32_t> speeds = OfferedSpeeds();
    // Typed speeds without a B constant of their own.
    speeds.insert(speeds.end(), { 250000, 31250 });
    for (const int32_t speed : speeds) {
        port.SetSpeed(speed);
        const int32_t result = port.LastResult();
        pcomm::LineState state;
        ASSERT_TRUE(port.ReadLineState(state)) << device.name;
        const bool took = pcomm::SpeedTook(state.speed, speed);
        EXPECT_EQ(result == SIO_OK, took)
            << device.name << ": asked " << speed << " bit/s, read back " << state.speed
            << ", the layer said " << result;
        EXPECT_EQ(took, device.Takes(speed)) << device.name << ": asked " << speed << " bit/s, read back "
                              << state.speed;
    }
}

TEST_P(DriverTest, EveryCharacterFormatIsReadBackAndReportedAsItTook)
{
    static const char *const parities[] = { "None", "Odd", "Even", "Mark", "Space" };
    port.SetSpeed(device.fastSpeed);
    for (int bits = dbFive; bits <= dbEight; ++bits)
        for (int parity = prNone; parity <= prSpace; ++parity)
            for (int stop = sbOneStopBit; stop <= sbTwoStopBits; ++stop) {
                port.SetDataBits(TDataBits(bits));
                port.SetParity(TParityBits(parity));
                port.SetStopBits(TStopBits(stop));
                const int32_t result = port.LastResult();
                pcomm::LineState state;
                ASSERT_TRUE(port.ReadLineState(state)) << device.name;
                const bool took = state.mode == port.GetMode();
                const std::string format = std::to_string(5 + bits) + " data bits, parity "
                    + parities[parity] + ", " + std::to_string(1 + stop) + " stop bits";
                EXPECT_EQ(result == SIO_OK, took)
                    << device.name << ": " << format << " read back as mode 0x" << std::hex
                    << state.mode << ", the layer said " << std::dec << result;
                const bool expected = std::count(device.dataBits.begin(), device.dataBits.end(), 5 + bits)
                    && (parity == prNone || device.parity);
                EXPECT_EQ(took, expected) << device.name << ": " << format;
                EXPECT_TRUE(pcomm::SpeedTook(state.speed, device.fastSpeed))
                    << device.name << ": " << format << " changed the speed to " << state.speed;
            }
}

TEST_P(DriverTest, FlowControlAndOutputLinesAreReadBack)
{
    struct Row
    {
        const char *what;
        std::function<void(TPort &)> set;
        std::function<bool(const pcomm::LineState &)> took;
        bool needsModemLines;
    };
    const Row rows[] = {
        { "RTS/CTS on", [](TPort &p) { p.SetCTSFlowControl(true); },
            [](const pcomm::LineState &s) { return (s.flow & SIO_CTS_FLOW) != 0; }, false },
        { "RTS/CTS off", [](TPort &p) { p.SetCTSFlowControl(false); },
            [](const pcomm::LineState &s) { return (s.flow & SIO_CTS_FLOW) == 0; }, false },
        { "XON/XOFF on", [](TPort &p) { p.SetOnOffOutFlowControl(true); p.SetOnOffInFlowControl(true); },
            [](const pcomm::LineState &s) { return (s.flow & (SIO_XON_OUT | SIO_XON_IN)) == (SIO_XON_OUT | SIO_XON_IN); }, false },
        { "XON/XOFF off", [](TPort &p) { p.SetOnOffOutFlowControl(false); p.SetOnOffInFlowControl(false); },
            [](const pcomm::LineState &s) { return (s.flow & (SIO_XON_OUT | SIO_XON_IN)) == 0; }, false },
        { "DTR off", [](TPort &p) { p.SetDTR(false); },
            [](const pcomm::LineState &s) { return (s.modem & SIO_MODEM_DTR) == 0; }, true },
        { "DTR on", [](TPort &p) { p.SetDTR(true); },
            [](const pcomm::LineState &s) { return (s.modem & SIO_MODEM_DTR) != 0; }, true },
        { "RTS off", [](TPort &p) { p.SetRTS(false); },
            [](const pcomm::LineState &s) { return (s.modem & SIO_MODEM_RTS) == 0; }, true },
        { "RTS on", [](TPort &p) { p.SetRTS(true); },
            [](const pcomm::LineState &s) { return (s.modem & SIO_MODEM_RTS) != 0; }, true },
    };
    for (const Row &row : rows) {
        row.set(port);
        const int32_t result = port.LastResult();
        pcomm::LineState state;
        ASSERT_TRUE(port.ReadLineState(state)) << device.name;
        if (row.needsModemLines && !device.modemLines) {
            EXPECT_EQ(result, SIO_NOMODEM) << device.name << ": " << row.what;
            EXPECT_EQ(state.modem, SIO_NOMODEM) << device.name << ": " << row.what;
            continue;
        }
        EXPECT_EQ(result, SIO_OK) << device.name << ": " << row.what;
        EXPECT_TRUE(row.took(state)) << device.name << ": " << row.what << " read back as flow 0x"
                                     << std::hex << state.flow << ", lines 0x" << state.modem;
    }
}

TEST_P(DriverTest, EveryByteValueGoesBothWaysExactly)
{
    std::string bytes;
    for (int round = 0; round < 4; ++round)
        for (int value = 0; value < 256; ++value)
            bytes += char(value);
    roundTrip(bytes, device.fastSpeed, 30s);
}

TEST_P(DriverTest, MegabytesGoBothWaysExactly)
{
    if (device.bulkBytes == 0)
        GTEST_SKIP() << device.name << " is too slow for megabytes";
    roundTrip(patternBytes(size_t(device.bulkBytes), 7), device.fastSpeed, 120s);
}

TEST_P(DriverTest, DataBeforeAndAfterABreakArriveInOrder)
{
    port.SetSpeed(device.fastSpeed);
    Collector back(port);
    const std::string before = "before the break", after = "after the break";
    ASSERT_EQ(writeAll(port, before), before.size());
    EXPECT_EQ(pcomm::SendBreak(port.PortNo(), 250), SIO_OK) << device.name;
    ASSERT_EQ(writeAll(port, after), after.size());
    back.waitFor(before.size() + after.size(), 10s);
    EXPECT_EQ(back.bytes(), before + after) << device.name;
}

TEST_P(DriverTest, ModemLinesAreReadAndFollowTheOutputsInLoopback)
{
    const int32_t lines = pcomm::ModemStatus(port.PortNo());
    if (!device.modemLines) {
        EXPECT_EQ(lines, SIO_NOMODEM) << device.name;
        return;
    }
    EXPECT_GE(lines, 0) << device.name << ": the modem lines cannot be read";
    if (!device.loopback)
        return;
    // The test's own descriptor wires the UART's outputs to its inputs: DTR to DSR, RTS to CTS.
    const UniqueFd wire(::open(side->Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    int loop = ModemLoopback;
    ASSERT_EQ(::ioctl(wire.get(), TIOCMBIS, &loop), 0) << device.name << ": no loopback";
    struct Row
    {
        bool dtr, rts;
    };
    for (const Row row : { Row { true, true }, Row { false, true }, Row { true, false },
             Row { false, false } }) {
        port.SetDTR(row.dtr);
        port.SetRTS(row.rts);
        const int32_t now = pcomm::ModemStatus(port.PortNo());
        EXPECT_EQ(bool(now & SIO_MODEM_DSR), row.dtr)
            << device.name << ": DTR " << row.dtr << " gave lines 0x" << std::hex << now;
        EXPECT_EQ(bool(now & SIO_MODEM_CTS), row.rts)
            << device.name << ": RTS " << row.rts << " gave lines 0x" << std::hex << now;
    }
    ::ioctl(wire.get(), TIOCMBIC, &loop);
}

TEST_P(DriverTest, PulledOutMidStreamReportsGoneOnceWithoutSpinning)
{
    if (!device.pluggable)
        GTEST_SKIP() << device.name << " cannot be pulled out";
    port.SetSpeed(device.fastSpeed);
    Collector back(port);
    const std::string stream = patternBytes(8 << 20, 11);
    std::atomic<size_t> sent { 0 };
    std::thread writer([&] {
        for (size_t done = 0; done < stream.size();) {
            const int32_t n = port.Write(stream.data() + done,
                int32_t(std::min<size_t>(4096, stream.size() - done)));
            if (n <= 0)
                return;
            done += size_t(n);
            sent = done;
        }
    });
    back.waitFor(64 * 1024, 30s);
    const bool gone = side->Unplug();
    EXPECT_TRUE(gone) << device.name << ": the device node stayed after the unplug";
    const bool reported = Eventually([&] { return back.gone() > 0; }, 10s);
    writer.join();
    EXPECT_TRUE(reported) << device.name << ": the port never reported its device gone";

    const double cpuBefore = processCpuSeconds();
    std::this_thread::sleep_for(1s);
    const double cpu = processCpuSeconds() - cpuBefore;
    EXPECT_LT(cpu, 0.3) << device.name << ": " << cpu << " s of CPU in the second after the unplug";
    EXPECT_EQ(back.gone(), 1) << device.name << ": the device was reported gone more than once";

    const std::string got = back.bytes();
    EXPECT_GE(got.size(), 64u * 1024) << device.name;
    EXPECT_LE(got.size(), sent.load()) << device.name << ": more came back than went out";
    EXPECT_TRUE(stream.compare(0, got.size(), got) == 0)
        << device.name << ": what arrived before the unplug differs, first difference "
        << firstDifference(stream.substr(0, got.size()), got);
    if (device.path.empty())
        return;
    // Held open, the dead port keeps the adapter's name: plugged in again, the adapter does not
    // come back as ttyUSB0 (the kernel frees the name at the last close). The window closes the
    // port as soon as it hears of it.
    EXPECT_TRUE(port.Close()) << device.name;
    EXPECT_TRUE(side->Plug()) << device.name << ": the device did not come back as " << device.path;
}

INSTANTIATE_TEST_SUITE_P(Devices, DriverTest, ::testing::ValuesIn(RigDevices()),
    [](const auto &info) { return info.param.name; });

} // namespace
