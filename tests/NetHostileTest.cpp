// Network ports against servers that misbehave as ser2net does not: a scripted server on
// 127.0.0.1 plays each one on its single connection.

#include "BackendScope.h"
#include "PCommNet.h"
#include "Pattern.h"
#include "PtyDevice.h"
#include "Telnet.h"
#include "TestUtil.h"
#include "UniqueFd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace {

using namespace pcomm::telnet;
using namespace std::chrono_literals;

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

// What ser2net 4 sends when a client connects.
const std::string greeting = bytes(
    { IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, COM_PORT });

class ScriptedServer
{
public:
    using Script = std::function<void(ScriptedServer &, int fd)>;

    explicit ScriptedServer(Script script)
        : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(listener_.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listener_.get(), 1);
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr *>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, script] {
            pollfd p { listener_.get(), POLLIN, 0 };
            while (!stopping() && ::poll(&p, 1, 20) <= 0) { }
            if (stopping())
                return;
            UniqueFd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            script(*this, conn.get());
        });
    }
    ~ScriptedServer()
    {
        stop_ = true;
        thread_.join();
    }
    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    bool stopping() const { return stop_; }

    void send(int fd, const std::string &out)
    {
        for (size_t at = 0; at < out.size() && !stopping();) {
            const ssize_t n
                = ::send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                at += size_t(n);
            } else if (n < 0 && errno == EAGAIN) {
                blocked = true;
                pollfd p { fd, POLLOUT, 0 };
                ::poll(&p, 1, 20);
            } else {
                return;
            }
        }
    }

    // Answers each COM-PORT command as ser2net does, with its own value, until count were
    // answered (or for ever), while the client is connected and the test runs. Counts every byte
    // the client sent.
    void answer(int fd, int count = -1)
    {
        while (count != 0 && !stopping()) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            received += size_t(n);
            pending_.append(buf, size_t(n));
            for (size_t start; count != 0
                 && (start = pending_.find(bytes({ IAC, SB, COM_PORT }))) != std::string::npos;) {
                const size_t end = pending_.find(bytes({ IAC, SE }), start);
                if (end == std::string::npos)
                    break;
                std::string command = pending_.substr(start + 3, end - start - 3);
                pending_.erase(0, end + 2);
                command[0] = char(command[0] + SERVER_OFFSET);
                send(fd, bytes({ IAC, SB, COM_PORT }) + command + bytes({ IAC, SE }));
                if (count > 0)
                    --count;
            }
        }
    }

    // Waits until the test ends.
    void idle(int fd)
    {
        while (!stopping()) {
            pollfd p { fd, POLLIN, 0 };
            ::poll(&p, 1, 20);
            char buf[4096];
            if ((p.revents & POLLIN) && ::recv(fd, buf, sizeof buf, 0) <= 0)
                return;
        }
    }

    std::atomic<bool> blocked { false }; // a send found no room: the client holds back
    std::atomic<size_t> received { 0 };

private:
    UniqueFd listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_ { false };
    std::string pending_;
    std::thread thread_;
};

// The settings sio_open sends before it returns: four line settings and a question, then two
// flow-control settings and a question.
constexpr int kOpenCommands = 8;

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
                s.send(fd, bytes({ IAC, WILL, SGA, IAC, DO }));
            },
            SIO_GONE },
        { "closes in the middle of a subnegotiation",
            [](ScriptedServer &s, int fd) {
                s.send(fd, greeting + bytes({ IAC, SB, COM_PORT, 101, 0 }));
            },
            SIO_GONE },
        { "refuses COM-PORT",
            [](ScriptedServer &s, int fd) {
                s.send(fd, bytes({ IAC, DONT, COM_PORT }));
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
        s.send(fd, greeting);
        s.idle(fd);
    });
    ASSERT_EQ(open(server), SIO_OK);
    // The open already waited once; from then on settings do not wait for a stalled server.
    EXPECT_EQ(sio_baud(9, 115200), SIO_TIMEOUT);
    EXPECT_EQ(sio_DTR(9, 1), SIO_TIMEOUT);
    EXPECT_EQ(sio_iqueue(9), 0);
    EXPECT_EQ(sio_close(9), SIO_OK);
}

TEST_F(NetHostileTest, MalformedSequencesAmongDataLeaveTheDataWhole)
{
    const std::string wire = "first" + bytes({ IAC, IAC, IAC, 241, IAC, 'q' }) + "s"
        + bytes({ IAC, SB, COM_PORT, 101 }) + std::string(5000, '\x01') + bytes({ IAC, SE })
        + bytes({ IAC, SB, COM_PORT, 102, 7, 8, IAC, SE, IAC, SB, 24, IAC, IAC, IAC, SE })
        + bytes({ IAC, SB, COM_PORT, 101, 0, IAC, WILL, ECHO }) + "econd";
    ScriptedServer server([&](ScriptedServer &s, int fd) {
        s.send(fd, greeting);
        s.answer(fd, kOpenCommands);
        for (char c : wire)
            s.send(fd, std::string(1, c));
        s.answer(fd);
    });
    ASSERT_EQ(open(server), SIO_OK);
    const std::string expected = "first" + bytes({ IAC }) + "second";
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
        s.send(fd, greeting);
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
        storm += bytes({ IAC, WILL, ECHO, IAC, WONT, BINARY, IAC, WILL, BINARY, IAC, DO, 24 });
    ScriptedServer server([&](ScriptedServer &s, int fd) {
        s.send(fd, greeting);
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

} // namespace
