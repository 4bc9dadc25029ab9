// The serial layer against the kernel's own drivers, and the same cases on a pseudo-terminal:
// each setting read back after it is set and reported as the device took it, every byte value
// both ways, megabytes both ways, BREAK among data, modem lines, and a device pulled out while
// data flows. On an adapter chip, also what its driver asked the chip for (tools/usbchip records
// it) against what the program reports: the rate, the character format, flow control, DTR and
// RTS, and the break's length.

#include "BackendRules.h"
#include "Port.h"
#include "RigDevices.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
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
// With inFlight, each block waits until no more than window bytes are on their way: a USB
// CDC-ACM device faster than its reader overruns the kernel's tty buffers (cdc_acm lets 16 reads
// in whenever the line discipline is read; past 640 KiB the rest is dropped), which a loaded
// machine may not read fast enough to prevent.
size_t writeAll(TPort &port, const std::string &bytes, size_t block = 4096,
    const std::function<size_t(size_t sent)> &inFlight = {}, size_t window = 0)
{
    size_t done = 0;
    while (done < bytes.size()) {
        if (inFlight && !Eventually([&] { return inFlight(done) <= window; }, 60s))
            break;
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
        const size_t sent = writeAll(
            port, bytes, 64 * 1024, [&](size_t done) { return done - std::min(done, back.size()); },
            256 * 1024);
        EXPECT_EQ(sent, bytes.size()) << device.name << ": the driver took only part";
        back.waitFor(bytes.size(), limit);
        EXPECT_EQ(back.size(), bytes.size()) << device.name << " at " << speed << " bit/s";
        EXPECT_TRUE(back.bytes() == bytes) << device.name << " at " << speed
                                           << " bit/s: first difference "
                                           << firstDifference(bytes, back.bytes());
    }

    // For a chip: the last record of what since the test began.
    std::optional<ChipRecord> chipSaw(const std::string &what, size_t from = 0) const
    {
        return LatestChipRecord(side->ChipRecords(), what, from);
    }
    bool chip() const { return device.far == RigFar::Chip; }

    const RigDevice device = GetParam();
    ConfigHome home;
    std::unique_ptr<DeviceSide> side;
    TPort port;
};

TEST_P(DriverTest, EverySpeedIsReadBackAndReportedAsItTook)
{
    std::vector<int32_t> speeds = OfferedSpeeds();
    // Typed speeds without a B constant of their own, and the fastest the program takes.
    speeds.insert(speeds.end(), { 250000, 31250, SIO_MAX_SPEED });
    double largest = 0; // between a chip's rate and the speed reported, where the driver hides it
    int32_t largestAt = 0;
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
        if (!chip())
            continue;
        const std::optional<ChipRecord> rate = chipSaw("rate");
        ASSERT_TRUE(rate && !rate->args.empty())
            << device.name << ": the chip was never told a rate";
        const int64_t runs = std::stoll(rate->args[0]);
        std::printf(
            "%s: asked %d bit/s, the program reports %d, the chip runs at %lld (%+.2f %%)\n",
            device.name.c_str(), speed, state.speed, static_cast<long long>(runs),
            100.0 * double(runs - state.speed) / double(state.speed));
        if (device.chipRateReadBack) {
            EXPECT_EQ(runs, state.speed) << device.name << ": asked " << speed;
            continue;
        }
        // Not told: the chip runs near the speed reported, and at its fastest above that.
        const int64_t near = std::min(state.speed, device.fastest);
        const double error = double(runs - near) / double(near);
        EXPECT_LE(std::abs(error), device.chipRateError)
            << device.name << ": asked " << speed << ", the chip runs at " << runs;
        if (state.speed <= device.fastest && std::abs(error) > std::abs(largest)) {
            largest = error;
            largestAt = speed;
        }
    }
    // A CH340 buffers 32 bytes before it hands them over unless asked not to.
    if (const std::optional<ChipRecord> handover = chip() ? chipSaw("handover") : std::nullopt)
        EXPECT_EQ(handover->Text(), "at-once") << device.name;
    if (chip() && !device.chipRateReadBack)
        std::printf("%s: up to %d bit/s the chip runs within %+.2f %% (at %d) of the speed the "
                    "program reports\n",
            device.name.c_str(), device.fastest, 100.0 * largest, largestAt);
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
                if (!chip())
                    continue;
                // The chip was asked for what the program reports.
                const int data = 5 + (state.mode & SIO_BITS_MASK);
                const int32_t parityBits = state.mode & SIO_PARITY_MASK;
                const char reportedParity = parityBits == SIO_P_ODD ? 'O'
                    : parityBits == SIO_P_EVEN                      ? 'E'
                    : parityBits == SIO_P_MARK                      ? 'M'
                    : parityBits == SIO_P_SPACE                     ? 'S'
                                                                    : 'N';
                const bool twoStops = state.mode & SIO_STOP_2;
                const std::string reported = std::to_string(data) + " " + reportedParity + " "
                    + (!twoStops                                                ? "1"
                            : data == 5 && device.fiveBitsTwoStopsAsOneAndAHalf ? "1.5"
                                                                                : "2");
                const std::optional<ChipRecord> chipFormat = chipSaw("format");
                ASSERT_TRUE(chipFormat) << device.name << ": the chip was never told a format";
                EXPECT_EQ(chipFormat->Text(), reported) << device.name << ": " << format;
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
        const char *chipSaw; // a chip's flow record, or its lines "DTR RTS"
    };
    const Row rows[] = {
        { "RTS/CTS on", [](TPort &p) { p.SetCTSFlowControl(true); },
            [](const pcomm::LineState &s) { return (s.flow & SIO_CTS_FLOW) != 0; }, false,
            "rtscts" },
        { "RTS/CTS off", [](TPort &p) { p.SetCTSFlowControl(false); },
            [](const pcomm::LineState &s) { return (s.flow & SIO_CTS_FLOW) == 0; }, false, "none" },
        { "XON/XOFF on",
            [](TPort &p) {
                p.SetOnOffOutFlowControl(true);
                p.SetOnOffInFlowControl(true);
            },
            [](const pcomm::LineState &s) {
                return (s.flow & (SIO_XON_OUT | SIO_XON_IN)) == (SIO_XON_OUT | SIO_XON_IN);
            },
            false, "xonxoff" },
        { "XON/XOFF off",
            [](TPort &p) {
                p.SetOnOffOutFlowControl(false);
                p.SetOnOffInFlowControl(false);
            },
            [](const pcomm::LineState &s) { return (s.flow & (SIO_XON_OUT | SIO_XON_IN)) == 0; },
            false, "none" },
        { "DTR off", [](TPort &p) { p.SetDTR(false); },
            [](const pcomm::LineState &s) { return (s.modem & SIO_MODEM_DTR) == 0; }, true, "0 1" },
        { "DTR on", [](TPort &p) { p.SetDTR(true); },
            [](const pcomm::LineState &s) { return (s.modem & SIO_MODEM_DTR) != 0; }, true, "1 1" },
        { "RTS off", [](TPort &p) { p.SetRTS(false); },
            [](const pcomm::LineState &s) { return (s.modem & SIO_MODEM_RTS) == 0; }, true, "1 0" },
        { "RTS on", [](TPort &p) { p.SetRTS(true); },
            [](const pcomm::LineState &s) { return (s.modem & SIO_MODEM_RTS) != 0; }, true, "1 1" },
    };
    const size_t before = side->ChipRecords().size();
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
        if (!chip())
            continue;
        const std::optional<ChipRecord> saw
            = chipSaw(row.needsModemLines ? "lines" : "flow", before);
        if (row.needsModemLines || device.flowReachesChip) {
            ASSERT_TRUE(saw) << device.name << ": " << row.what << " never reached the chip";
            EXPECT_EQ(saw->Text(), row.chipSaw) << device.name << ": " << row.what;
        } else {
            // Read back as taken, and never told to the chip.
            EXPECT_FALSE(saw) << device.name << ": " << row.what;
        }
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
    const size_t records = side->ChipRecords().size();
    EXPECT_EQ(pcomm::SendBreak(port.PortNo(), 250), device.breaks ? SIO_OK : SIO_REFUSED)
        << device.name;
    ASSERT_EQ(writeAll(port, after), after.size());
    back.waitFor(before.size() + after.size(), 10s);
    EXPECT_EQ(back.bytes(), before + after) << device.name;
    if (!chip())
        return;
    // The chip's break lasts at least as long as asked.
    const std::vector<ChipRecord> saw = side->ChipRecords();
    std::optional<int64_t> on, off;
    for (size_t i = records; i < saw.size(); ++i)
        if (saw[i].what == "break" && saw[i].Text() == "1" && !on)
            on = saw[i].us;
        else if (saw[i].what == "break" && saw[i].Text() == "0" && on && !off)
            off = saw[i].us;
    ASSERT_TRUE(on && off) << device.name << ": the chip saw no whole break";
    std::printf("%s: a break of 250 ms lasted %.1f ms at the chip\n", device.name.c_str(),
        double(*off - *on) / 1000);
    EXPECT_GE(*off - *on, 250'000) << device.name;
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
    // One line at a time, and both at once (which keeps the loopback on).
    for (const Row row : { Row { true, true }, Row { false, true }, Row { true, false },
             Row { false, false } }) {
        port.SetDTR(row.dtr);
        port.SetRTS(row.rts);
        int32_t now = pcomm::ModemStatus(port.PortNo());
        EXPECT_EQ(bool(now & SIO_MODEM_DSR), row.dtr)
            << device.name << ": DTR " << row.dtr << " gave lines 0x" << std::hex << now;
        EXPECT_EQ(bool(now & SIO_MODEM_CTS), row.rts)
            << device.name << ": RTS " << row.rts << " gave lines 0x" << std::hex << now;
        EXPECT_EQ(pcomm::SetLines(port.PortNo(), !row.dtr, !row.rts), SIO_OK) << device.name;
        now = pcomm::ModemStatus(port.PortNo());
        EXPECT_EQ(bool(now & SIO_MODEM_DSR), !row.dtr)
            << device.name << ": both lines set, DTR " << !row.dtr << " gave lines 0x" << std::hex
            << now;
        EXPECT_EQ(bool(now & SIO_MODEM_CTS), !row.rts)
            << device.name << ": both lines set, RTS " << !row.rts << " gave lines 0x" << std::hex
            << now;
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
