// Network ports through a real ser2net that the test starts, serving pseudo-terminals: the test
// holds each master side and plays the device, and reads the settings ser2net made from its own
// slave descriptor.

#include "BackendScope.h"
#include "LineReport.h"
#include "LinuxSpeed.h"
#include "PCommRouter.h"
#include "Pattern.h"
#include "Port.h"
#include "PortHints.h"
#include "PtyDevice.h"
#include "ScriptedServer.h"
#include "Ser2netServer.h"
#include "TestUtil.h"
#include "UniqueFd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <termios.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Kind = Ser2netServer::Kind;

// What a port's receive handler read, as a window's handler reads it: up to 1024 bytes a call.
class Received
{
public:
    explicit Received(TPort &port)
    {
        port.SetOnReceiveData([this](TPort &sender, int32_t waiting) {
            uint8_t buf[1024];
            const int32_t n = sender.Read(buf, std::min<int32_t>(waiting, sizeof buf));
            std::lock_guard guard(lock_);
            bytes_.append(reinterpret_cast<const char *>(buf), size_t(std::max(n, 0)));
        });
    }
    std::string bytes() const
    {
        std::lock_guard guard(lock_);
        return bytes_;
    }
    bool Reaches(size_t count, std::chrono::milliseconds limit = 30s) const
    {
        return Eventually([&] { return bytes().size() >= count; }, limit);
    }

private:
    mutable std::mutex lock_;
    std::string bytes_;
};

class NetPortTest : public ::testing::Test
{
protected:
    // A pseudo-terminal served by the test's ser2net, pinned to COM<number>.
    PtyDevice &device(int32_t number, Kind kind = Kind::Rfc2217)
    {
        devices.push_back(std::make_unique<PtyDevice>());
        PinPort(map.path(), number, server.Serve(devices.back()->slavePath(), kind));
        return *devices.back();
    }
    void pinUrl(int32_t number, const std::string &url) { PinPort(map.path(), number, url); }

    TempDir map;
    BackendScope backend { std::make_shared<pcomm::RoutingBackend>(map.path()) };
    std::vector<std::unique_ptr<PtyDevice>> devices;
    Ser2netServer server;
};

// Every byte value, 0xFF in runs above all, since telnet doubles it on the wire.
std::string everyByteValue(size_t size)
{
    std::string block;
    for (int i = 0; i < 256; ++i)
        block += char(i);
    block += std::string(200, '\xFF');
    std::string out;
    while (out.size() < size)
        out += block;
    out.resize(size);
    return out;
}

TEST_F(NetPortTest, EveryByteValuePassesBothWaysAt921600)
{
    PtyDevice &dev = device(7);
    server.Start();
    TPort port;
    port.SetPort("COM7");
    port.SetBaudRate(br921600);
    Received received(port);
    ASSERT_TRUE(port.Open()) << port.LastResult();
    EXPECT_EQ(port.LastResult(), SIO_OK);

    const std::string data = everyByteValue(3 * 1024 * 1024);
    std::string atDevice;
    std::thread deviceSide([&] {
        std::thread reader([&] { atDevice = dev.receive(data.size(), 60s); });
        dev.send(data);
        reader.join();
    });
    for (size_t sent = 0; sent < data.size();) {
        const int32_t n
            = port.Write(data.data() + sent, int32_t(std::min<size_t>(data.size() - sent, 65536)));
        ASSERT_GT(n, 0) << port.LastResult();
        sent += size_t(n);
    }
    deviceSide.join();
    ASSERT_TRUE(received.Reaches(data.size()));
    EXPECT_TRUE(received.bytes() == data);
    EXPECT_TRUE(atDevice == data);
}

TEST_F(NetPortTest, SettingsReachThePseudoTerminalBehindTheServer)
{
    PtyDevice &dev = device(7);
    server.Start();
    TPort port;
    port.SetPort("COM7");
    ASSERT_TRUE(port.Open()) << port.LastResult();

    struct Row
    {
        const char *what;
        std::function<void()> change;
        std::function<bool(const termios &)> took;
    };
    const Row rows[] = {
        { "921600 bit/s", [&] { port.SetBaudRate(br921600); },
            [&](const termios &) { return pcomm::LineSpeed(dev.slave()) == 921600; } },
        { "7200 bit/s, no termios constant", [&] { port.SetBaudRate(br7200); },
            [&](const termios &) { return pcomm::LineSpeed(dev.slave()) == 7200; } },
        { "two stop bits", [&] { port.SetStopBits(sbTwoStopBits); },
            [](const termios &t) { return (t.c_cflag & CSTOPB) != 0; } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        EXPECT_EQ(port.LastResult(), SIO_OK);
        termios t {};
        ASSERT_EQ(::tcgetattr(dev.slave(), &t), 0);
        EXPECT_TRUE(row.took(t));
    }
    pcomm::LineState state;
    ASSERT_TRUE(port.ReadLineState(state));
    EXPECT_EQ(state.speed, 7200);
    EXPECT_EQ(state.mode, SIO_BIT_8 | SIO_STOP_2 | SIO_P_NONE);
    EXPECT_TRUE(state.raw);
    EXPECT_TRUE(state.forwarded);
    // ser2net does not answer for modem lines a pseudo-terminal lacks: no lines, as locally.
    port.SetDTR(false);
    EXPECT_EQ(port.LastResult(), SIO_NOMODEM);
    EXPECT_EQ(RefusedSettingsText(port, state), QString());
}

// ser2net answers a setting with what it asked its device for, not with what the device runs: a
// pseudo-terminal keeps 8 data bits and no parity, and the program can only believe the server.
TEST_F(NetPortTest, WhatTheServerConfirmsIsWhatTheProgramShows)
{
    PtyDevice &dev = device(7);
    server.Start();
    TPort port;
    port.SetPort("COM7");
    ASSERT_TRUE(port.Open()) << port.LastResult();
    port.SetParity(prEven);
    EXPECT_EQ(port.LastResult(), SIO_OK);
    port.SetDataBits(dbSeven);
    EXPECT_EQ(port.LastResult(), SIO_OK);

    termios t {};
    ASSERT_EQ(::tcgetattr(dev.slave(), &t), 0);
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    pcomm::LineState state;
    ASSERT_TRUE(port.ReadLineState(state));
    EXPECT_EQ(LineSummary(state), "9600 7E1");
    EXPECT_EQ(RefusedSettingsText(port, state), QString());
}

TEST_F(NetPortTest, AStoppedServerIsAnUnplugAndReopeningWaitsForItsReturn)
{
    PtyDevice &dev = device(7);
    server.Start();
    TPort port;
    port.SetPort("COM7");
    std::atomic<int> gone { 0 };
    port.SetOnDeviceGone([&](TPort &) { gone += 1; });
    Received received(port);
    ASSERT_TRUE(port.Open()) << port.LastResult();

    server.Stop();
    ASSERT_TRUE(Eventually([&] { return gone == 1; }));
    EXPECT_TRUE(port.DeviceGone());
    EXPECT_EQ(port.InQueue(), -1);
    EXPECT_EQ(port.LastResult(), SIO_GONE);

    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastResult(), SIO_NOSERVER);
    EXPECT_NE(OpenFailureLine(port.LastResult(), 7, map.path()).indexOf("拒绝了连接"), -1);

    server.Start();
    ASSERT_TRUE(port.Open()) << port.LastResult();
    dev.send("back");
    ASSERT_TRUE(received.Reaches(4));
    EXPECT_EQ(received.bytes(), "back");
    EXPECT_EQ(gone, 1);
}

// A listening socket that never accepts, with its queue full: the kernel drops further SYNs,
// so a connection to it neither completes nor fails. Connects until one hangs.
class FullBacklog
{
public:
    FullBacklog()
    {
        listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in addr = BindLoopback(listener_.get());
        port_ = ntohs(addr.sin_port);
        ::listen(listener_.get(), 0);
        for (int i = 0; i < 16; ++i) {
            fillers_.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            ::connect(
                fillers_.back().get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
            pollfd p { fillers_.back().get(), POLLOUT, 0 };
            if (::poll(&p, 1, 300) == 0)
                return;
        }
        throw std::runtime_error("the listen queue never filled");
    }
    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

private:
    UniqueFd listener_;
    std::vector<UniqueFd> fillers_;
    uint16_t port_ = 0;
};

// A port of 127.0.0.1 that nothing listens on, held by sock: bound but not listening, so that a
// connection to it is refused and no test running beside this one is handed the port meanwhile.
uint16_t refusingPort(UniqueFd &sock)
{
    sock = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return ntohs(BindLoopback(sock.get()).sin_port);
}

TEST_F(NetPortTest, AnOpenThatFailsSaysWhy)
{
    PtyDevice held;
    PtyDevice raw;
    const std::string heldUrl = server.Serve(held.slavePath());
    const std::string rawUrl = server.Serve(raw.slavePath(), Kind::Tcp);
    pinUrl(1, heldUrl);
    pinUrl(2, heldUrl);
    UniqueFd nobody;
    pinUrl(3, "rfc2217://127.0.0.1:" + std::to_string(refusingPort(nobody)));
    FullBacklog backlog;
    pinUrl(4, backlog.url());
    pinUrl(5, "rfc2217" + rawUrl.substr(3));
    pinUrl(6, server.Serve("/dev/pts/no-such-terminal"));
    server.Start();
    ASSERT_EQ(sio_open(1), SIO_OK);

    struct Row
    {
        const char *what;
        int32_t number;
        int32_t result;
        const char *says;
    };
    const Row rows[] = {
        { "another client holds the device", 2, SIO_BUSY, "正被其他客户端占用" },
        { "nothing listens", 3, SIO_NOSERVER, "拒绝了连接" },
        { "the host never answers", 4, SIO_TIMEOUT, "没有响应" },
        { "a raw TCP port named as RFC 2217", 5, SIO_PROTOCOL,
            "请把端口链接改为 tcp://127.0.0.1:" },
        { "the server cannot open its device", 6, SIO_NODEVICE, "打不开它的串口设备" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(sio_open(row.number), row.result);
        const QString line = OpenFailureLine(row.result, row.number, map.path());
        EXPECT_NE(line.indexOf(QString::fromUtf8(row.says)), -1) << line.toStdString();
    }
    EXPECT_EQ(sio_close(1), SIO_OK);
}

TEST_F(NetPortTest, ARawTcpPortCarriesBytesAndNoSettings)
{
    PtyDevice &dev = device(8, Kind::Tcp);
    server.Start();
    TPort port;
    port.SetPort("COM8");
    port.SetBaudRate(br115200);
    port.SetParity(prOdd);
    Received received(port);
    ASSERT_TRUE(port.Open()) << port.LastResult();
    EXPECT_EQ(port.LastResult(), SIO_OK);

    const std::string data = everyByteValue(4096);
    ASSERT_EQ(port.WriteString(data), int32_t(data.size()));
    EXPECT_TRUE(dev.receive(data.size()) == data);
    dev.send(data);
    ASSERT_TRUE(received.Reaches(data.size()));
    EXPECT_TRUE(received.bytes() == data);

    // The settings stay as asked and reach nothing; the window says so once.
    termios t {};
    ASSERT_EQ(::tcgetattr(dev.slave(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B9600));
    pcomm::LineState state;
    ASSERT_TRUE(port.ReadLineState(state));
    EXPECT_FALSE(state.forwarded);
    EXPECT_EQ(LineSummary(state), "115200 8O1");
    EXPECT_EQ(RefusedSettingsText(port, state), QString());
    EXPECT_FALSE(OpenedNote(port).isEmpty());
    port.SetDTR(true);
    EXPECT_EQ(port.LastResult(), SIO_NOMODEM);
}

// Sixty ports, four polling workers, every device sending at once; closed in random order while
// the last bytes may still be in flight.
TEST_F(NetPortTest, SixtyPortsUnderFloodStayByteExact)
{
    constexpr int kPorts = 60;
    constexpr size_t kBytes = 48 * 1024;
    for (int i = 1; i <= kPorts; ++i)
        device(i);
    server.Start();
    std::vector<std::unique_ptr<TPort>> ports;
    std::vector<std::unique_ptr<Received>> received;
    for (int i = 1; i <= kPorts; ++i) {
        ports.push_back(std::make_unique<TPort>());
        ports.back()->SetPort("COM" + std::to_string(i));
        received.push_back(std::make_unique<Received>(*ports.back()));
        ASSERT_TRUE(ports.back()->Open()) << "COM" << i << ": " << ports.back()->LastResult();
    }
    const std::string data = PatternBytes(0, kBytes) + everyByteValue(4096);
    std::vector<std::thread> senders;
    for (auto &dev : devices)
        senders.emplace_back([&dev, &data] { dev->send(data); });
    for (std::thread &t : senders)
        t.join();
    for (int i = 0; i < kPorts; ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_TRUE(received[size_t(i)]->Reaches(data.size()));
        EXPECT_TRUE(received[size_t(i)]->bytes() == data);
    }
    // A second burst, small enough for the terminals to hold, still arriving while the ports
    // close in random order.
    for (auto &dev : devices)
        dev->send(everyByteValue(4096));
    std::mt19937 random(7);
    std::shuffle(ports.begin(), ports.end(), random);
    for (auto &port : ports)
        port.reset();
}

} // namespace
