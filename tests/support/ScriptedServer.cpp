#include "ScriptedServer.h"

#include "Telnet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <vector>
#include <sys/socket.h>

using namespace pcomm::telnet;

sockaddr_in BindLoopback(int sock)
{
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
        throw std::runtime_error("no port on 127.0.0.1");
    return addr;
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

const std::string Ser2netGreeting = Bytes(
    { IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, COM_PORT });

ScriptedServer::ScriptedServer(Script script)
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    port_ = ntohs(BindLoopback(listener_.get()).sin_port);
    ::listen(listener_.get(), 1);
    thread_ = std::thread([this, script] {
        pollfd p { listener_.get(), POLLIN, 0 };
        while (!stopping() && ::poll(&p, 1, 20) <= 0) { }
        if (stopping())
            return;
        UniqueFd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        script(*this, conn.get());
    });
}

ScriptedServer::~ScriptedServer()
{
    stop_ = true;
    thread_.join();
}

void ScriptedServer::send(int fd, const std::string &out)
{
    for (size_t at = 0; at < out.size() && !stopping();) {
        const ssize_t n = ::send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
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

bool ScriptedServer::receive(int fd)
{
    while (!stopping() && !release) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        received += size_t(n);
        pending_.append(buf, size_t(n));
        return true;
    }
    return false;
}

std::string ScriptedServer::takeCommand()
{
    const size_t start = pending_.find(Bytes({ IAC, SB, COM_PORT }));
    if (start == std::string::npos)
        return {};
    const size_t end = pending_.find(Bytes({ IAC, SE }), start);
    if (end == std::string::npos)
        return {};
    std::string command = pending_.substr(start + 3, end - start - 3);
    pending_.erase(0, end + 2);
    return command;
}

void ScriptedServer::reply(int fd, const std::string &command)
{
    std::string answer = command;
    answer[0] = char(answer[0] + SERVER_OFFSET);
    send(fd, Bytes({ IAC, SB, COM_PORT }) + answer + Bytes({ IAC, SE }));
}

std::string ScriptedServer::command(int fd)
{
    for (;;) {
        if (std::string command = takeCommand(); !command.empty())
            return command;
        if (!receive(fd))
            return {};
    }
}

void ScriptedServer::answer(int fd, int count, std::chrono::milliseconds delay)
{
    while (count != 0) {
        std::vector<std::string> batch;
        for (std::string command; count != 0 && !(command = takeCommand()).empty();) {
            batch.push_back(command);
            if (count > 0)
                --count;
        }
        if (batch.empty()) {
            if (!receive(fd))
                return;
            continue;
        }
        turns += 1;
        for (auto until = std::chrono::steady_clock::now() + delay;
             !stopping() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (const std::string &command : batch)
            reply(fd, command);
    }
}

void ScriptedServer::idle(int fd)
{
    while (!stopping()) {
        pollfd p { fd, POLLIN, 0 };
        ::poll(&p, 1, 20);
        char buf[4096];
        if ((p.revents & POLLIN) && ::recv(fd, buf, sizeof buf, 0) <= 0)
            return;
    }
}
