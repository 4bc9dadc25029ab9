// Network ports against servers that misbehave as ser2net does not: a scripted server on
// 127.0.0.1 plays each one on its single connection.

#include "BackendScope.h"
#include "PCommNet.h"
#include "Port.h"
#include "Pattern.h"
#include "PtyDevice.h"
#include "ScriptedServer.h"
#include "Telnet.h"
#include "TestUtil.h"
#include "UniqueFd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using namespace pcomm::telnet;
using namespace std::chrono_literals;

// The settings sio_open sends before it returns, in one exchange: four line settings, two
// flow-control settings and a question.
constexpr int kOpenCommands = 7;

class NetHostileTest : public ::testing::Test
{
protected:
    int32_t open(const ScriptedServer &server)
    {
        PinPort(map.path(), 9, server.url());
        return sio_open(9);
    }
    // Reads until count bytes came or the time is up.
    std::string readAll(size_t count)
    {
        std::string got;
        std::vector<uint8_t> buf(8192);
        Eventually(
            [&] {
                int32_t n;
                while ((n = sio_read(9, buf.data(), int32_t(buf.size()))) > 0)
                    got.append(buf.begin(), buf.begin() + n);
                return got.size() >= count || n < 0;
            },
            30s);
        return got;
    }

    TempDir map;
    BackendScope backend { std::make_shared<pcomm::NetBackend>(map.path()) };
};

TEST_F(NetHostileTest, AnOpenThatTheServerBreaksOffFailsClearly)
{
    struct Row
    {
        const char *what;
        ScriptedServer::Script script;
        int32_t result;
    };
    const Row rows[] = {
        { "closes in the middle of a command",
            [](ScriptedServer &s, int fd) {
                s.send(fd, Bytes({ IAC, WILL, SGA, IAC, DO }));
            },
            SIO_GONE },
        { "closes in the middle of a subnegotiation",
            [](ScriptedServer &s, int fd) {
                s.send(fd, Ser2netGreeting + Bytes({ IAC, SB, COM_PORT, 101, 0 }));
            },
            SIO_GONE },
        { "refuses COM-PORT",
            [](ScriptedServer &s, int fd) {
                s.send(fd, Bytes({ IAC, DONT, COM_PORT }));
                s.idle(fd);
            },
            SIO_PROTOCOL },
        { "never negotiates", [](ScriptedServer &s, int fd) { s.idle(fd); }, SIO_PROTOCOL },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedServer server(row.script);
        EXPECT_EQ(open(server), row.result);
    }
}

TEST_F(NetHostileTest, AServerThatAnswersNoSettingHoldsNoCallerLong)
{
    ScriptedServer server([](ScriptedServer &s, int fd) {
        s.send(fd, Ser2netGreeting);
        s.idle(fd);
    });
    ASSERT_EQ(open(server), SIO_OK);
    // The open already waited once; from then on settings do not wait for a stalled server. Each
    // would wait AnswerTimeout otherwise; both together take milliseconds, so less than one and
    // a half such waits holds however loaded the machine.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sio_baud(9, 115200), SIO_TIMEOUT);
    EXPECT_EQ(sio_DTR(9, 1), SIO_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, pcomm::NetBackend::AnswerTimeout * 3 / 2);
    EXPECT_EQ(sio_iqueue(9), 0);
    EXPECT_EQ(sio_close(9), SIO_OK);
}

TEST_F(NetHostileTest, MalformedSequencesAmongDataLeaveTheDataWhole)
{
    const std::string wire = "first" + Bytes({ IAC, IAC, IAC, 241, IAC, 'q' }) + "s"
        + Bytes({ IAC, SB, COM_PORT, 101 }) + std::string(5000, '\x01') + Bytes({ IAC, SE })
        + Bytes({ IAC, SB, COM_PORT, 102, 7, 8, IAC, SE, IAC, SB, 24, IAC, IAC, IAC, SE })
        + Bytes({ IAC, SB, COM_PORT, 101, 0, IAC, WILL, ECHO }) + "econd";
    ScriptedServer server([&](ScriptedServer &s, int fd) {
        s.send(fd, Ser2netGreeting);
        s.answer(fd, kOpenCommands);
        for (char c : wire)
            s.send(fd, std::string(1, c));
        s.answer(fd);
    });
    ASSERT_EQ(open(server), SIO_OK);
    const std::string expected = "first" + Bytes({ IAC }) + "second";
    EXPECT_EQ(readAll(expected.size()), expected);
    // The line settings the malformed answers carried are not taken.
    pcomm::LineState state;
    ASSERT_EQ(pcomm::ReadLineState(9, state), SIO_OK);
    EXPECT_EQ(state.speed, 9600);
    EXPECT_EQ(state.mode, SIO_BIT_8);
    EXPECT_EQ(sio_close(9), SIO_OK);
}

TEST_F(NetHostileTest, AFloodMeetsBackPressureAndArrivesWhole)
{
    constexpr size_t kFlood = 8 * 1024 * 1024;
    ScriptedServer server([](ScriptedServer &s, int fd) {
        s.send(fd, Ser2netGreeting);
        s.answer(fd, kOpenCommands);
        s.send(fd, PatternBytes(0, kFlood));
        s.idle(fd);
    });
    ASSERT_EQ(open(server), SIO_OK);
    ASSERT_TRUE(Eventually([&] { return server.blocked.load(); }));
    // Nobody reads: the port holds no more than its buffer, the rest waits at the server.
    for (int i = 0; i < 100; ++i)
        EXPECT_LE(sio_iqueue(9), int32_t(pcomm::NetBackend::ReceiveBuffer));
    EXPECT_TRUE(readAll(kFlood) == PatternBytes(0, kFlood));
    EXPECT_EQ(sio_close(9), SIO_OK);
}

TEST_F(NetHostileTest, AServerThatKeepsNegotiatingGetsFewAnswers)
{
    std::string storm;
    for (int i = 0; i < 20'000; ++i)
        storm += Bytes({ IAC, WILL, ECHO, IAC, WONT, BINARY, IAC, WILL, BINARY, IAC, DO, 24 });
    ScriptedServer server([&](ScriptedServer &s, int fd) {
        s.send(fd, Ser2netGreeting);
        s.answer(fd, kOpenCommands);
        s.send(fd, storm + "ok");
        s.answer(fd);
    });
    ASSERT_EQ(open(server), SIO_OK);
    EXPECT_EQ(readAll(2), "ok");
    // Answered after the storm, so the server has read whatever the client said about it.
    EXPECT_EQ(sio_baud(9, 19200), SIO_OK);
    EXPECT_LT(server.received.load(), 1024u);
    EXPECT_EQ(sio_close(9), SIO_OK);
}

// A server that stops reading: writes end at their time-out, or at a discard of unsent data, as
// on a local port whose device holds the line.
TEST_F(NetHostileTest, WritesToAServerThatStopsReadingEndWithinTheirBound)
{
    ScriptedServer server([](ScriptedServer &s, int fd) {
        s.send(fd, Ser2netGreeting);
        s.answer(fd, kOpenCommands);
        while (!s.stopping())
            std::this_thread::sleep_for(20ms);
    });
    ASSERT_EQ(open(server), SIO_OK);
    const std::string data(16 * 1024 * 1024, '\xFF');
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.data());

    ASSERT_EQ(sio_SetWriteTimeouts(9, 200), SIO_OK);
    const int32_t timed = sio_write(9, bytes, int32_t(data.size()));
    EXPECT_GT(timed, 0);
    EXPECT_LT(timed, int32_t(data.size()));

    // Time-out 0 waits as long as the data needs at 9600 bit/s: hours, unless discarded.
    ASSERT_EQ(sio_SetWriteTimeouts(9, 0), SIO_OK);
    std::atomic<bool> returned { false };
    std::thread writer([&] {
        sio_write(9, bytes, int32_t(data.size()));
        returned = true;
    });
    EXPECT_TRUE(Eventually([&] {
        sio_flush(9, SIO_FLUSH_TX);
        return returned.load();
    }));
    writer.join();
    EXPECT_EQ(sio_close(9), SIO_OK);
}

} // namespace

namespace {

// CPU time of the calling thread.
std::chrono::microseconds threadCpu()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

} // namespace

TEST_F(NetHostileTest, AServerThatStreamsBeforeAgreeingFailsAtOnceAsARawPort)
{
    // A raw port's device streaming into an rfc2217:// link: the buffer fills before any telnet.
    ScriptedServer server([](ScriptedServer &s, int fd) {
        s.send(fd, std::string(200 * 1024, 'x'));
        s.idle(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto cpu = threadCpu();
    EXPECT_EQ(open(server), SIO_PROTOCOL);
    // Loosely: waiting out the five seconds, spinning on the full socket, took five of each.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_LT(threadCpu() - cpu, 1s);
}

TEST_F(NetHostileTest, ALateAnswerIsNeverTakenForTheNextSettingOfItsKind)
{
    std::atomic<bool> lateSent { false };
    std::atomic<bool> gaveUp { false };
    ScriptedServer server([&](ScriptedServer &s, int fd) {
        s.send(fd, Ser2netGreeting);
        s.answer(fd, kOpenCommands);
        // The first speed and the question after it are answered after the setting gave up.
        const std::string speed = s.command(fd);
        const std::string question = s.command(fd);
        while (!s.stopping() && !gaveUp)
            std::this_thread::sleep_for(10ms);
        s.reply(fd, speed);
        s.reply(fd, question);
        lateSent = true;
        s.answer(fd);
    });
    ASSERT_EQ(open(server), SIO_OK);
    EXPECT_EQ(sio_baud(9, 19200), SIO_TIMEOUT);
    gaveUp = true;
    ASSERT_TRUE(Eventually([&] { return lateSent.load(); }));
    std::this_thread::sleep_for(100ms);
    // The late 19200 answers the request that gave up; this one gets its own answer.
    EXPECT_EQ(sio_baud(9, 38400), SIO_OK);
    pcomm::LineState state;
    ASSERT_EQ(pcomm::ReadLineState(9, state), SIO_OK);
    EXPECT_EQ(state.speed, 38400);
    EXPECT_EQ(sio_close(9), SIO_OK);
}

TEST_F(NetHostileTest, AnOpenSendsItsSettingsInOneExchangeAndKeepsToItsFiveSeconds)
{
    ScriptedServer server([](ScriptedServer &s, int fd) {
        s.send(fd, Ser2netGreeting);
        s.answer(fd, -1, 50ms);
    });
    PinPort(map.path(), 9, server.url());
    {
        TPort port;
        port.SetPort("COM9");
        port.SetBaudRate(br115200);
        port.SetParity(prEven);
        port.SetDTR(false);
        ASSERT_TRUE(port.Open());
        EXPECT_EQ(port.SettingsResult(), SIO_OK);
        pcomm::LineState state;
        ASSERT_TRUE(port.ReadLineState(state));
        EXPECT_EQ(state.speed, 115200);
        EXPECT_EQ(state.mode & SIO_PARITY_MASK, SIO_P_EVEN);
        // The line the open brings up, then every setting of the port: two turns, however many
        // settings there are.
        EXPECT_LE(server.turns.load(), 2);
    }

    // A server that greets late, 3.5 s after the connection came, and answers each batch of
    // settings 1.8 s after it came: in time for a setting's own two seconds, never within the
    // open's five, which began before the connection. The open as a whole, its settings
    // included, keeps to its five seconds: the settings go unanswered. However late the server
    // thread runs, its answers only come later still.
    ScriptedServer late([](ScriptedServer &s, int fd) {
        for (auto until = std::chrono::steady_clock::now() + 3500ms;
             !s.stopping() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        s.send(fd, Ser2netGreeting);
        s.answer(fd, -1, 1800ms);
    });
    PinPort(map.path(), 9, late.url());
    TPort port;
    port.SetPort("COM9");
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.SettingsResult(), SIO_TIMEOUT);
}

TEST_F(NetHostileTest, AConnectionUnderWayIsCalledOffAtOnce)
{
    ScriptedServer server([](ScriptedServer &s, int fd) { s.idle(fd); });
    PinPort(map.path(), 9, server.url());
    std::atomic<int32_t> result { SIO_OK };
    std::atomic<bool> done { false };
    const auto start = std::chrono::steady_clock::now();
    std::thread opener([&] {
        result = sio_open(9);
        done = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(pcomm::CancelWaits(9, true), SIO_OK);
    opener.join();
    EXPECT_EQ(result.load(), SIO_CANCELLED);
    // Not waited out: that would have taken five seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    // While called off, no open of it waits; once lifted, the port opens as before.
    EXPECT_EQ(sio_open(9), SIO_CANCELLED);
    EXPECT_EQ(pcomm::CancelWaits(9, false), SIO_OK);
    ScriptedServer willing([](ScriptedServer &s, int fd) {
        s.send(fd, Ser2netGreeting);
        s.answer(fd);
    });
    PinPort(map.path(), 9, willing.url());
    EXPECT_EQ(sio_open(9), SIO_OK);
    EXPECT_EQ(sio_close(9), SIO_OK);
}

namespace {

// A flood of bytes that carry no data, which never fills the receive buffer.
struct NoDataFlood
{
    const char *what;
    std::string start; // once
    std::string chunk; // again and again
    std::string end; // once the flood is over
};

const NoDataFlood kNoDataFloods[] = {
    { "an endless subnegotiation", Bytes({ IAC, SB, 24 }), std::string(64 * 1024, 'x'),
        Bytes({ IAC, SE }) },
    { "IAC NOP", {},
        [] {
            std::string nops;
            for (int i = 0; i < 32 * 1024; ++i)
                nops += Bytes({ IAC, 241 }); // NOP
            return nops;
        }(),
        {} },
};

} // namespace

// Before COM-PORT is agreed, a flood that goes on for ten seconds: the open keeps to its five,
// so it ends while the flood still goes on, with five seconds to spare for a loaded machine.
// Both floods at once, on two ports, to wait those five seconds once.
TEST_F(NetHostileTest, AFloodOfNoDataBeforeAgreeingKeepsTheOpenToItsTime)
{
    std::vector<std::thread> openers;
    for (size_t i = 0; i < std::size(kNoDataFloods); ++i)
        openers.emplace_back([this, i] {
            const NoDataFlood &f = kNoDataFloods[i];
            std::atomic<bool> over { false };
            ScriptedServer server([&](ScriptedServer &s, int fd) {
                s.send(fd, f.start);
                for (const auto until = std::chrono::steady_clock::now() + 10s;
                     !s.stopping() && std::chrono::steady_clock::now() < until;)
                    s.send(fd, f.chunk);
                over = true;
                s.idle(fd);
            });
            const auto port = int32_t(20 + i);
            PinPort(map.path(), port, server.url());
            EXPECT_EQ(sio_open(port), SIO_PROTOCOL) << f.what;
            EXPECT_FALSE(over) << f.what;
        });
    for (std::thread &t : openers)
        t.join();
}

// After the open, a megabyte of such a flood and then data, all sent at once: each call on the
// port takes a piece of the flood, 64 KiB at most, so that no caller (the window's thread reading
// the line, the polling thread) is held for as long as a server keeps a flood coming. Taking it
// all in one call, the data came at the first or second.
TEST_F(NetHostileTest, AFloodOfNoDataIsTakenAPieceAtATime)
{
    for (const NoDataFlood &f : kNoDataFloods) {
        SCOPED_TRACE(f.what);
        ScriptedServer server([&](ScriptedServer &s, int fd) {
            s.send(fd, Ser2netGreeting);
            s.answer(fd, kOpenCommands);
            std::string flood = f.start;
            while (flood.size() < 1024 * 1024)
                flood += f.chunk;
            s.send(fd, flood + f.end + "ok");
            s.answer(fd);
        });
        ASSERT_EQ(open(server), SIO_OK);
        int calls = 0;
        for (int32_t waiting = 0; waiting == 0 && calls < 10'000; ++calls) {
            waiting = sio_iqueue(9);
            std::this_thread::sleep_for(1ms);
        }
        // At least 16 at 64 KiB a call, more if the server is slow to send.
        EXPECT_GE(calls, 8);
        EXPECT_EQ(readAll(2), "ok");
        EXPECT_EQ(sio_close(9), SIO_OK);
    }
}

namespace {

size_t openDescriptors()
{
    std::error_code ec;
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd", ec),
        std::filesystem::directory_iterator()));
}

} // namespace

// Port numbers opened, failed or called off keep nothing open once they are closed.
TEST_F(NetHostileTest, PortNumbersLeaveNoDescriptorBehind)
{
    // Bound but not listening: a connection to it is refused at once.
    UniqueFd nobody(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const std::string refused
        = "rfc2217://127.0.0.1:" + std::to_string(ntohs(BindLoopback(nobody.get()).sin_port));
    const size_t before = openDescriptors();
    for (int32_t port = 100; port < 160; ++port) {
        PinPort(map.path(), port, refused);
        EXPECT_EQ(sio_open(port), SIO_NOSERVER);
    }
    for (int32_t port = 1000; port < 2000; ++port) {
        pcomm::CancelWaits(port, true);
        pcomm::CancelWaits(port, false);
    }
    for (int32_t port = 200; port < 205; ++port) {
        ScriptedServer server([](ScriptedServer &s, int fd) {
            s.send(fd, Ser2netGreeting);
            s.answer(fd);
        });
        PinPort(map.path(), port, server.url());
        ASSERT_EQ(sio_open(port), SIO_OK);
        EXPECT_EQ(sio_close(port), SIO_OK);
    }
    EXPECT_EQ(openDescriptors(), before);
}
