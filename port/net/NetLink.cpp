#include "NetLink.h"

#include "PComm.h"

#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pcomm {

NetLink::NetLink(bool rfc2217)
    : telnet(rfc2217)
    , events(::epoll_create1(EPOLL_CLOEXEC))
    , ready(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    , answered(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

ssize_t SendSome(int sock, const void *data, size_t size)
{
    for (;;) {
        const ssize_t n = ::send(sock, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

void SetSignal(int fd, bool on)
{
    uint64_t count = 1;
    if (on)
        (void)::write(fd, &count, sizeof count);
    else
        (void)::read(fd, &count, sizeof count);
}

int32_t PushFirst(NetLink &l)
{
    while (!l.txRest.empty()) {
        const ssize_t n = SendSome(l.sock.get(), l.txRest.data(), l.txRest.size());
        if (n > 0) {
            l.txRest.erase(0, size_t(n));
        } else {
            return n < 0 && errno == EAGAIN ? SIO_OK : SIO_GONE;
        }
    }
    return SIO_OK;
}

int32_t SendFirst(NetLink &l, std::string_view bytes)
{
    std::lock_guard guard(l.txLock);
    l.txRest += bytes;
    return PushFirst(l);
}

void UpdateReady(NetLink &l)
{
    const bool want = l.buffered() > 0 || l.ended;
    if (want != l.readySet) {
        l.readySet = want;
        SetSignal(l.ready.get(), want);
    }
}

namespace {

// One pump reads at most this much of the wire, for at most this long. Bytes that carry no data
// (telnet commands, a subnegotiation that never ends) never fill the buffer: without a bound a
// server flooding them would hold the receive lock, and every caller of the port behind it, for
// as long as it kept on, and an open past its deadline.
constexpr size_t kPumpWire = 64 * 1024;
constexpr std::chrono::milliseconds kPumpTime { 5 };

} // namespace

void Pump(NetLink &l)
{
    const Clock::time_point until = Clock::now() + kPumpTime;
    for (size_t taken = 0; !l.ended && taken < kPumpWire && Clock::now() < until;) {
        if (l.rxBegin > 0 && l.rx.size() - l.rxEnd < l.wire.size()) {
            std::memmove(l.rx.data(), l.rx.data() + l.rxBegin, l.buffered());
            l.rxEnd -= l.rxBegin;
            l.rxBegin = 0;
        }
        // Buffer is full: leave the rest in the socket, so that the server has to wait.
        const size_t want = std::min(l.rx.size() - l.rxEnd, l.wire.size());
        if (want == 0)
            break;
        uint8_t *into = l.telnet ? l.wire.data() : l.rx.data() + l.rxEnd;
        const ssize_t n = ::recv(l.sock.get(), into, want, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0) {
            l.ended = true;
            break;
        }
        taken += size_t(n);
        if (!l.telnet) {
            l.rxEnd += size_t(n);
        } else {
            l.rxEnd += l.client.Decode({ l.wire.data(), size_t(n) }, l.rx.data() + l.rxEnd);
            if (const std::string replies = l.client.TakeReplies(); !replies.empty())
                SendFirst(l, replies);
            const std::vector<telnet::Message> messages = l.client.TakeMessages();
            for (const telnet::Message &m : messages)
                l.line.Take(m);
            if (!messages.empty())
                SetSignal(l.answered.get(), true);
        }
        if (size_t(n) < want)
            break;
    }
    UpdateReady(l);
}

int32_t ClosedReason(const NetLink &l)
{
    const std::string_view said(
        reinterpret_cast<const char *>(l.rx.data() + l.rxBegin), l.buffered());
    if (said.find("in use") != std::string_view::npos)
        return SIO_BUSY;
    if (said.find("open failure") != std::string_view::npos)
        return SIO_NODEVICE;
    return SIO_GONE;
}

void Release(NetLink &l)
{
    ::shutdown(l.sock.get(), SHUT_RDWR);
    l.events.reset();
    l.sock.reset();
}

} // namespace pcomm
