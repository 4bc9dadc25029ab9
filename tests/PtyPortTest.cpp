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
        { "a pty has no DTR line", [](TPort &p) { p.SetDTR(false); }, SIO_REFUSED,
            [](const termios &, int) { return true; } },
        { "nor an RTS line", [](TPort &p) { p.SetRTS(true); }, SIO_REFUSED,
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
    uint8_t buf[8];
    EXPECT_EQ(port.Read(buf, 8), 0);
    port.SetBaudRate(br115200);
    EXPECT_LT(port.LastResult(), 0);
    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(port.Open());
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
