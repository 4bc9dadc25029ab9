// The port component and the termios library over real pseudo-terminals: the test holds the
// master side and plays the device.

#include "LinuxSpeed.h"
#include "PComm.h"
#include "Port.h"
#include "PortMap.h"
#include "PortMapFixture.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <termios.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string allByteValues()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(char(i));
    return bytes;
}

termios deviceSettings(const PtyDevice &dev)
{
    termios t {};
    ::tcgetattr(dev.slave(), &t);
    return t;
}

class PtyPortTest : public ::testing::Test
{
protected:
    PtyPortTest()
    {
        map.pin(7, dev.slavePath());
        port.SetPort("COM7");
        port.SetUseThread(false);
    }

    PtyDevice dev;
    PortMapFixture map;
    TPort port;
};

TEST_F(PtyPortTest, OpensThroughTheMapInRawModeAndRestoresTheLineOnClose)
{
    termios before = deviceSettings(dev);
    ::cfsetspeed(&before, B4800);
    ::tcsetattr(dev.slave(), TCSANOW, &before);

    ASSERT_TRUE(port.Open()) << port.LastResult();
    const termios t = deviceSettings(dev);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B9600));

    ASSERT_TRUE(port.Close());
    const termios after = deviceSettings(dev);
    EXPECT_EQ(::cfgetospeed(&after), speed_t(B4800));
}

TEST_F(PtyPortTest, LowLatencyIsRefusedByAPtyWhichReadsAsBefore)
{
    port.SetLowLatency(true);
    ASSERT_TRUE(port.Open()) << port.LastResult();
    // A pseudo-terminal has no driver latency to lower: the open says so and goes on.
    EXPECT_EQ(port.LastResult(), SIO_REFUSED);
    EXPECT_EQ(pcomm::LowLatency(7, false), SIO_REFUSED);
    dev.send("ok");
    char buf[8] {};
    EXPECT_TRUE(Eventually([&] { return port.InQueue() == 2; }));
    EXPECT_EQ(port.Read(buf, 8), 2);
    EXPECT_TRUE(port.Close());
    EXPECT_EQ(pcomm::LowLatency(7, true), SIO_NOTOPEN);
}

TEST_F(PtyPortTest, SettingsReachTheDeviceOrReportThatTheyDidNotTake)
{
    struct Row
    {
        const char *name;
        std::function<void(TPort &)> set;
        int32_t result;
        std::function<bool(const termios &, int speed)> check;
    };
    const Row rows[] = {
        { "115200", [](TPort &p) { p.SetBaudRate(br115200); }, SIO_OK,
            [](const termios &, int speed) { return speed == 115200; } },
        { "7200 has no termios constant", [](TPort &p) { p.SetBaudRate(br7200); }, SIO_OK,
            [](const termios &, int speed) { return speed == 7200; } },
        { "921600", [](TPort &p) { p.SetBaudRate(br921600); }, SIO_OK,
            [](const termios &, int speed) { return speed == 921600; } },
        { "two stop bits", [](TPort &p) { p.SetStopBits(sbTwoStopBits); }, SIO_OK,
            [](const termios &t, int) { return (t.c_cflag & CSTOPB) != 0; } },
        { "parity is refused by a pty", [](TPort &p) { p.SetParity(prEven); }, SIO_REFUSED,
            [](const termios &t, int) { return (t.c_cflag & PARENB) == 0; } },
        { "7 data bits are refused by a pty", [](TPort &p) { p.SetDataBits(dbSeven); }, SIO_REFUSED,
            [](const termios &t, int) { return (t.c_cflag & CSIZE) == CS8; } },
        { "RTS/CTS", [](TPort &p) { p.SetCTSFlowControl(true); }, SIO_OK,
            [](const termios &t, int) { return (t.c_cflag & CRTSCTS) != 0; } },
        { "XON/XOFF out", [](TPort &p) { p.SetOnOffOutFlowControl(true); }, SIO_OK,
            [](const termios &t, int) { return (t.c_iflag & (IXON | IXOFF)) == IXON; } },
        { "XON/XOFF in", [](TPort &p) { p.SetOnOffInFlowControl(true); }, SIO_OK,
            [](const termios &t, int) { return (t.c_iflag & (IXON | IXOFF)) == IXOFF; } },
        { "DSR is stored", [](TPort &p) { p.SetDSRFlowControl(true); }, SIO_OK,
            [](const termios &t, int) { return (t.c_cflag & CRTSCTS) == 0; } },
        { "a pty has no DTR line", [](TPort &p) { p.SetDTR(false); }, SIO_NOMODEM,
            [](const termios &, int) { return true; } },
        { "nor an RTS line", [](TPort &p) { p.SetRTS(true); }, SIO_NOMODEM,
            [](const termios &, int) { return true; } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(port.Open());
        row.set(port);
        EXPECT_EQ(port.LastResult(), row.result);
        EXPECT_TRUE(row.check(deviceSettings(dev), pcomm::LineSpeed(dev.slave())));
        ASSERT_TRUE(port.Close());
        port.SetBaudRate(br9600);
        port.SetParity(prNone);
        port.SetStopBits(sbOneStopBit);
        port.SetDataBits(dbEight);
        port.SetCTSFlowControl(false);
        port.SetOnOffOutFlowControl(false);
        port.SetOnOffInFlowControl(false);
    }
    port.SetDSRFlowControl(true);
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(sio_getflow(7), SIO_DSR_FLOW);
}

TEST_F(PtyPortTest, EveryByteValuePassesUntouchedBothWays)
{
    ASSERT_TRUE(port.Open());
    const std::string bytes = allByteValues();

    dev.send(bytes);
    ASSERT_TRUE(Eventually([&] { return port.InQueue() == 256; }));
    std::array<uint8_t, 300> in {};
    ASSERT_EQ(port.Read(std::span<uint8_t>(in), 300), 256);
    EXPECT_EQ(std::string(in.begin(), in.begin() + 256), bytes);

    EXPECT_EQ(port.WriteString(bytes), 256);
    EXPECT_EQ(dev.receive(256), bytes);
}

TEST_F(PtyPortTest, FlushDiscardsWhatWaits)
{
    ASSERT_TRUE(port.Open());
    dev.send("hello");
    ASSERT_TRUE(Eventually([&] { return port.InQueue() == 5; }));
    port.Flush(0);
    EXPECT_EQ(port.LastResult(), SIO_OK);
    EXPECT_EQ(port.InQueue(), 0);
}

TEST_F(PtyPortTest, APortHeldElsewhereIsBusy)
{
    ASSERT_TRUE(port.Open());
    TPort second;
    second.SetUseThread(false);
    second.SetPort("COM7");
    EXPECT_FALSE(second.Open());
    EXPECT_EQ(second.LastResult(), SIO_BUSY);
    ASSERT_TRUE(port.Close());

    // Another program that locked the device, as careful terminals do; this binds root too.
    UniqueFd other(::open(dev.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(other);
    ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastResult(), SIO_BUSY);
    other.reset();
    EXPECT_TRUE(port.Open());
}

TEST_F(PtyPortTest, NumbersWithoutATerminalDoNotOpen)
{
    const auto regular = map.dir() / "plain.txt";
    std::ofstream(regular) << "not a port";
    map.pin(8, regular);
    map.pin(9, "/dev/null");
    map.pin(10, map.dir() / "missing");
    map.pin(11, map.dir());
    const std::pair<int32_t, int32_t> rows[] = {
        { 399, SIO_NODEVICE }, { 0, SIO_NODEVICE }, { -3, SIO_NODEVICE }, { 8, SIO_NOTTY },
        { 9, SIO_NOTTY }, { 10, SIO_NODEVICE }, { 11, SIO_NOTTY },
    };
    for (auto [number, result] : rows) {
        EXPECT_EQ(sio_open(number), result) << "COM" << number;
        EXPECT_EQ(sio_iqueue(number), SIO_NOTOPEN) << "COM" << number;
    }
    EXPECT_EQ(sio_close(8), SIO_NOTOPEN);
}

TEST_F(PtyPortTest, AVanishedDeviceGivesFailuresNotAHang)
{
    ASSERT_TRUE(port.Open());
    dev.hangUp();
    EXPECT_EQ(port.InQueue(), -1);
    EXPECT_EQ(port.LastResult(), SIO_GONE);
    EXPECT_EQ(port.WriteString("x"), 0);
    EXPECT_EQ(port.LastResult(), SIO_GONE);
    // A hung-up terminal reads as end-of-file, which is not "nothing waiting".
    uint8_t buf[8];
    EXPECT_EQ(sio_read(7, buf, 8), SIO_GONE);
    EXPECT_EQ(port.Read(buf, 8), 0);
    EXPECT_EQ(port.LastResult(), SIO_GONE);
    // A waiting read ends too, and says why.
    port.SetReadTotalTimeouts(0);
    EXPECT_EQ(port.Read(buf, 8), 0);
    EXPECT_EQ(port.LastResult(), SIO_GONE);
    port.SetBaudRate(br115200);
    EXPECT_LT(port.LastResult(), 0);
    // Opening again does not stay on the dead device: the node is gone, so the open fails.
    EXPECT_TRUE(port.DeviceGone());
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.Opened());
    EXPECT_EQ(port.LastResult(), SIO_NODEVICE);
}

TEST_F(PtyPortTest, OpenAfterTheDeviceCameBackReopensIt)
{
    ASSERT_TRUE(port.Open());
    dev.hangUp();
    EXPECT_EQ(port.InQueue(), -1);
    PtyDevice back;
    map.pin(7, back.slavePath());
    ASSERT_TRUE(port.Open());
    EXPECT_FALSE(port.DeviceGone());
    back.send("k");
    ASSERT_TRUE(Eventually([&] { return port.InQueue() == 1; }));
}

TEST_F(PtyPortTest, AReadForMoreThanTheDriverQueuesTakesWhatThereIs)
{
    ASSERT_TRUE(port.Open());
    port.SetReadTotalTimeouts(0);
    const std::string bytes(6000, 'q');
    std::thread device([&] { dev.send(bytes); });
    std::vector<uint8_t> buf(bytes.size());
    std::string got;
    while (got.size() < bytes.size()) {
        const int32_t n = port.Read(buf.data(), int32_t(bytes.size() - got.size()));
        ASSERT_GT(n, 0);
        got.append(buf.begin(), buf.begin() + n);
    }
    device.join();
    EXPECT_EQ(got, bytes);
}

TEST_F(PtyPortTest, TheSettingsReadBackAreWhatTheDeviceRuns)
{
    port.SetBaudRate(br115200);
    port.SetStopBits(sbTwoStopBits);
    port.SetParity(prOdd);
    port.SetOnOffOutFlowControl(true);
    ASSERT_TRUE(port.Open());
    pcomm::LineState state;
    ASSERT_TRUE(port.ReadLineState(state));
    EXPECT_EQ(state.speed, 115200);
    // The parity did not take on a pty; two stop bits and XON/XOFF did.
    EXPECT_EQ(state.mode, SIO_BIT_8 | SIO_STOP_2 | SIO_P_NONE);
    EXPECT_EQ(state.flow, SIO_XON_OUT);
    EXPECT_TRUE(state.raw);
    EXPECT_EQ(state.modem, SIO_NOMODEM);
    EXPECT_EQ(pcomm::ModemStatus(7), SIO_NOMODEM);
    EXPECT_EQ(pcomm::SetLines(7, false, true), SIO_NOMODEM);

    // Someone else takes the line out of raw mode behind the program's back.
    termios t = deviceSettings(dev);
    t.c_lflag |= ICANON | ECHO;
    ::tcsetattr(dev.slave(), TCSANOW, &t);
    ASSERT_TRUE(port.ReadLineState(state));
    EXPECT_FALSE(state.raw);
    ASSERT_TRUE(port.Close());
    EXPECT_FALSE(port.ReadLineState(state));
}

// A classic UART divides its clock by a whole number, and the kernel reads back the speed asked
// for: what the line really runs at comes from the divisor (measured on a 16550A in the driver rig).
TEST(UartSpeed, IsTheClockOverTheNearestWholeDivisor)
{
    const std::pair<int32_t, int32_t> rows[] = {
        { 9600, 9600 }, { 57600, 57600 }, { 115200, 115200 }, { 1800, 1800 }, { 134, 133 },
        { 31250, 28800 }, { 250000, 115200 }, { 76800, 57600 }, { 50, 50 },
    };
    for (auto [asked, runs] : rows)
        EXPECT_EQ(pcomm::UartSpeed(115200, asked), runs) << asked;
    EXPECT_EQ(pcomm::UartSpeed(0, 31250), 31250);
}

TEST_F(PtyPortTest, ABreakOnAPtyIsNoError)
{
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(pcomm::SendBreak(7, 50), SIO_OK);
    EXPECT_EQ(pcomm::SendBreak(7, 0), SIO_BADPARAM);
    ASSERT_TRUE(port.Close());
    EXPECT_EQ(pcomm::SendBreak(7, 50), SIO_NOTOPEN);
}

TEST_F(PtyPortTest, DiscardingUnsentDataEndsAWriteThatWaitsForTheDevice)
{
    port.SetOnOffOutFlowControl(true);
    port.SetWriteTotalTimeouts(-1);
    ASSERT_TRUE(port.Open());
    dev.send("\x13");
    ASSERT_TRUE(Eventually([&] { return port.WriteString("a") == 0; }));
    port.SetWriteTotalTimeouts(600'000);
    std::atomic<int32_t> written { -1 };
    std::thread writer([&] { written = sio_write(7, reinterpret_cast<const uint8_t *>("held"), 4); });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(sio_flush(7, SIO_FLUSH_TX), SIO_OK);
    writer.join();
    EXPECT_EQ(written, 0);
    // A later write is not cut short by the discard before it.
    dev.send("\x11");
    EXPECT_EQ(port.WriteString("free"), 4);
}

TEST_F(PtyPortTest, WritesToADeviceThatStopsReadingReturnWithinTheirBound)
{
    port.SetBaudRate(br921600);
    ASSERT_TRUE(port.Open());
    const std::string big(256 * 1024, 'x');
    for (int32_t timeout : { -1, 200, 0 }) {
        SCOPED_TRACE(timeout);
        port.SetWriteTotalTimeouts(timeout);
        const int32_t taken = port.WriteString(big);
        EXPECT_GE(taken, 0);
        EXPECT_LT(taken, int32_t(big.size()));
    }
}

TEST_F(PtyPortTest, XoffFromTheDevicePausesOutputUntilXon)
{
    port.SetOnOffOutFlowControl(true);
    port.SetWriteTotalTimeouts(-1);
    ASSERT_TRUE(port.Open());
    dev.send("\x13");
    ASSERT_TRUE(Eventually([&] { return port.WriteString("a") == 0; }));
    dev.send("\x11");
    ASSERT_TRUE(Eventually([&] { return port.WriteString("b") == 1; }));
    // Some "a" may have gone out before the XOFF took; none went out while it held.
    const std::string got = dev.receive(4096, 300ms);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.find_first_not_of('a'), got.size() - 1) << got;
    EXPECT_EQ(got.back(), 'b');
}

TEST_F(PtyPortTest, CloseWaitsForCallsInFlightSoNoCallReachesAnotherFile)
{
    const auto file = map.dir() / "other.bin";
    std::ofstream(file) << std::string(4096, 'F');
    std::atomic<bool> stop { false };
    std::atomic<int64_t> stray { 0 };
    std::thread poller([&] {
        uint8_t buf[64];
        while (!stop) {
            sio_iqueue(7);
            const int32_t n = sio_read(7, buf, sizeof buf);
            if (n > 0)
                stray += n;
        }
    });
    for (int round = 0; round < 300; ++round) {
        ASSERT_EQ(sio_open(7), SIO_OK);
        ASSERT_EQ(sio_close(7), SIO_OK);
        // Likely takes the number the port just gave back.
        UniqueFd reuse(::open(file.c_str(), O_RDONLY));
        std::this_thread::yield();
    }
    stop = true;
    poller.join();
    EXPECT_EQ(stray, 0);
}

TEST_F(PtyPortTest, ListedPortsIncludeThePinnedDevice)
{
    const auto ports = pcomm::ListPorts(map.dir());
    auto it = std::find_if(ports.begin(), ports.end(), [](const auto &p) { return p.number == 7; });
    ASSERT_NE(it, ports.end());
    EXPECT_EQ(it->device, std::filesystem::path(dev.slavePath()));
}

} // namespace
