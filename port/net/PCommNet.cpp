#include "PCommNet.h"

#include "BackendRules.h"
#include "TcpConnect.h"
#include "Telnet.h"
#include "UniqueFd.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace pcomm {
namespace {

namespace tn = telnet;
using std::chrono::milliseconds;

// The settings a server answers, each matched to its answers by kind.
enum Kind : size_t { kBaud, kDataSize, kParity, kStopSize, kFlowOut, kFlowIn, kDtr, kRts, kKinds };

using Answered = std::array<bool, kKinds>;

struct Setting
{
    std::string wire;
    Kind kind;
};

Setting setControl(uint8_t value, Kind kind)
{
    return { tn::ComPortCommand(tn::SET_CONTROL, value), kind };
}

// The kind of setting a server message answers, or kKinds.
size_t kindOf(const tn::Message &m)
{
    switch (m.command) {
    case tn::SET_BAUDRATE:
        return kBaud;
    case tn::SET_DATASIZE:
        return kDataSize;
    case tn::SET_PARITY:
        return kParity;
    case tn::SET_STOPSIZE:
        return kStopSize;
    case tn::SET_CONTROL:
        if (m.value <= tn::FLOW_OUT_HARDWARE || m.value == tn::FLOW_OUT_DCD
            || m.value == tn::FLOW_OUT_DSR)
            return kFlowOut;
        if (m.value >= tn::DTR_ASK && m.value <= tn::DTR_OFF)
            return kDtr;
        if (m.value >= tn::RTS_ASK && m.value <= tn::RTS_OFF)
            return kRts;
        if ((m.value >= tn::FLOW_IN_ASK && m.value <= tn::FLOW_IN_HARDWARE)
            || m.value == tn::FLOW_IN_DTR)
            return kFlowIn;
        return kKinds;
    default:
        return kKinds;
    }
}

// A question whose answer only tells that the server got this far: it changes nothing.
Setting ask(Kind kind)
{
    return kind == kBaud ? Setting { tn::SetBaudRate(0), kBaud }
                         : setControl(tn::FLOW_OUT_ASK, kFlowOut);
}

uint8_t parityCode(int32_t mode)
{
    switch (mode & SIO_PARITY_MASK) {
    case SIO_P_ODD:
        return tn::PARITY_ODD;
    case SIO_P_EVEN:
        return tn::PARITY_EVEN;
    case SIO_P_MARK:
        return tn::PARITY_MARK;
    case SIO_P_SPACE:
        return tn::PARITY_SPACE;
    default:
        return tn::PARITY_NONE;
    }
}

int32_t parityBits(uint8_t code)
{
    switch (code) {
    case tn::PARITY_ODD:
        return SIO_P_ODD;
    case tn::PARITY_EVEN:
        return SIO_P_EVEN;
    case tn::PARITY_MARK:
        return SIO_P_MARK;
    case tn::PARITY_SPACE:
        return SIO_P_SPACE;
    default:
        return SIO_P_NONE;
    }
}

ssize_t sendSome(int sock, const void *data, size_t size)
{
    for (;;) {
        const ssize_t n = ::send(sock, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

void setEvent(int fd, bool on)
{
    uint64_t count = 1;
    if (on)
        (void)::write(fd, &count, sizeof count);
    else
        (void)::read(fd, &count, sizeof count);
}

} // namespace

struct NetBackend::Link : OpenPort
{
    explicit Link(bool rfc2217)
        : telnet(rfc2217)
    {
    }
    bool valid() const { return events && ready && answered && discard; }
    size_t buffered() const { return rxEnd - rxBegin; }

    const bool telnet;
    UniqueFd sock;
    UniqueFd events { ::epoll_create1(EPOLL_CLOEXEC) }; // what Watch hands the workers
    UniqueFd ready { ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) }; // data waits, or the end
    UniqueFd answered { ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) }; // a COM-PORT message came
    DiscardSignal discard; // ends a waiting write
    std::atomic<int32_t> writeTimeout { 0 };
    std::atomic<int32_t> dsrFlow { 0 };
    std::mutex settingsLock; // one exchange of settings at a time

    // Receiving, and what the server said; a sender may be taken (txLock) under this lock.
    std::mutex rxLock;
    tn::Client client;
    std::vector<uint8_t> rx = std::vector<uint8_t>(ReceiveBuffer);
    size_t rxBegin = 0;
    size_t rxEnd = 0;
    std::array<uint8_t, 16 * 1024> wire {};
    bool ended = false; // the connection is closed or failed
    bool readySet = false;
    bool stalled = false; // a setting went unanswered: the next do not wait till answers return
    std::array<uint64_t, kKinds> answers {};
    // What the server confirmed; for a raw port, what was asked for.
    uint32_t speed = 9600;
    std::array<uint8_t, kKinds> value { 0 /* speed above */, 8, tn::PARITY_NONE, 1,
        tn::FLOW_OUT_NONE, tn::FLOW_IN_NONE, 0, 0 }; // DTR and RTS 0: never confirmed
    int modemInputs = -1; // NOTIFY-MODEMSTATE bits, once the server sent them

    // Sending: bytes that must go out before any other (a reply, a command, the second half of
    // a doubled IAC).
    std::mutex txLock;
    std::string txRest;
    std::string txWire;
};

namespace {

using Link = NetBackend::Link;

// Sends what must go first, as far as the socket takes it. txLock held.
int32_t push(Link &l)
{
    while (!l.txRest.empty()) {
        const ssize_t n = sendSome(l.sock.get(), l.txRest.data(), l.txRest.size());
        if (n > 0) {
            l.txRest.erase(0, size_t(n));
        } else {
            return n < 0 && errno == EAGAIN ? SIO_OK : SIO_GONE;
        }
    }
    return SIO_OK;
}

int32_t send(Link &l, std::string_view bytes)
{
    std::lock_guard guard(l.txLock);
    l.txRest += bytes;
    return push(l);
}

// rxLock held, as for everything below that reads or changes the receiving side.
void updateReady(Link &l)
{
    const bool want = l.buffered() > 0 || l.ended;
    if (want != l.readySet) {
        l.readySet = want;
        setEvent(l.ready.get(), want);
    }
}

void take(Link &l, const tn::Message &m)
{
    if (m.command == tn::NOTIFY_MODEMSTATE)
        l.modemInputs = int(m.value);
    const size_t kind = kindOf(m);
    if (kind == kKinds)
        return;
    const bool question = m.value == 0 || (kind == kDtr && m.value == tn::DTR_ASK)
        || (kind == kRts && m.value == tn::RTS_ASK)
        || (kind == kFlowIn && m.value == tn::FLOW_IN_ASK);
    // The echo of a question tells nothing about the line.
    if (!question && kind == kBaud)
        l.speed = m.value;
    else if (!question)
        l.value[kind] = uint8_t(m.value);
    l.answers[kind] += 1;
    l.stalled = false;
}

// Reads what the socket holds, as far as the buffer has room, and acts on what the server said.
void pump(Link &l)
{
    while (!l.ended) {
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
        if (!l.telnet) {
            l.rxEnd += size_t(n);
        } else {
            l.rxEnd += l.client.Decode({ l.wire.data(), size_t(n) }, l.rx.data() + l.rxEnd);
            if (const std::string replies = l.client.TakeReplies(); !replies.empty())
                send(l, replies);
            const std::vector<tn::Message> messages = l.client.TakeMessages();
            for (const tn::Message &m : messages)
                take(l, m);
            if (!messages.empty())
                setEvent(l.answered.get(), true);
        }
        if (size_t(n) < want)
            break;
    }
    updateReady(l);
}

int32_t flowOf(const Link &l)
{
    const bool hardware
        = l.value[kFlowOut] == tn::FLOW_OUT_HARDWARE && l.value[kFlowIn] == tn::FLOW_IN_HARDWARE;
    return (hardware ? SIO_CTS_FLOW : 0) | l.dsrFlow
        | (l.value[kFlowOut] == tn::FLOW_OUT_XON ? SIO_XON_OUT : 0)
        | (l.value[kFlowIn] == tn::FLOW_IN_XON ? SIO_XON_IN : 0);
}

int32_t speedOf(const Link &l)
{
    return int32_t(std::min<uint32_t>(l.speed, std::numeric_limits<int32_t>::max()));
}

int32_t modeOf(const Link &l)
{
    const uint8_t size = l.value[kDataSize];
    return (size >= 5 && size <= 8 ? size - 5 : SIO_BIT_8)
        | (l.value[kStopSize] == 2 ? SIO_STOP_2 : 0) | parityBits(l.value[kParity]);
}

int32_t modemOf(const Link &l)
{
    if (!l.telnet || (l.value[kDtr] == 0 && l.value[kRts] == 0))
        return SIO_NOMODEM;
    int32_t bits = (l.value[kDtr] == tn::DTR_ON ? SIO_MODEM_DTR : 0)
        | (l.value[kRts] == tn::RTS_ON ? SIO_MODEM_RTS : 0);
    if (l.modemInputs >= 0) {
        bits |= ((l.modemInputs & tn::MODEM_CTS) ? SIO_MODEM_CTS : 0)
            | ((l.modemInputs & tn::MODEM_DSR) ? SIO_MODEM_DSR : 0)
            | ((l.modemInputs & tn::MODEM_DCD) ? SIO_MODEM_DCD : 0)
            | ((l.modemInputs & tn::MODEM_RI) ? SIO_MODEM_RI : 0);
    }
    return bits;
}

// Sends the settings and waits for the server's answers: until every one came, or until the
// answer to a question sent after them came (the server passed them over, so it did not take
// them), or until AnswerTimeout. answered tells which kinds got their answers.
int32_t exchange(Link &l, const std::vector<Setting> &settings, Answered &answered)
{
    std::lock_guard one(l.settingsLock);
    std::array<uint64_t, kKinds> sent {};
    std::string wire;
    for (const Setting &s : settings) {
        wire += s.wire;
        sent[s.kind] += 1;
    }
    const Setting marker = ask(sent[kFlowOut] ? kBaud : kFlowOut);
    wire += marker.wire;
    sent[marker.kind] += 1;

    std::array<uint64_t, kKinds> before {};
    bool stalled = false;
    {
        std::lock_guard guard(l.rxLock);
        before = l.answers;
        stalled = l.stalled;
    }
    if (send(l, wire) != SIO_OK)
        return SIO_GONE;
    const Clock::time_point deadline = Clock::now()
        + (stalled ? Clock::duration::zero() : Clock::duration(NetBackend::AnswerTimeout));
    for (;;) {
        setEvent(l.answered.get(), false);
        bool room = false;
        {
            std::lock_guard guard(l.rxLock);
            pump(l);
            bool all = true;
            for (size_t k = 0; k < kKinds; ++k) {
                answered[k] = sent[k] > 0 && l.answers[k] - before[k] >= sent[k];
                all = all && (sent[k] == 0 || answered[k]);
            }
            if (all || answered[marker.kind])
                return SIO_OK;
            if (l.ended)
                return SIO_GONE;
            room = l.buffered() < l.rx.size();
        }
        bool unsent = false;
        {
            std::lock_guard guard(l.txLock);
            if (push(l) != SIO_OK)
                return SIO_GONE;
            unsent = !l.txRest.empty();
        }
        const int left = MillisecondsLeft(deadline);
        if (left == 0) {
            std::lock_guard guard(l.rxLock);
            l.stalled = true;
            return SIO_TIMEOUT;
        }
        // With the buffer full the reader drains it and reads on; its pump wakes us.
        pollfd p[] = { { room || unsent ? l.sock.get() : -1,
                           short((room ? POLLIN : 0) | (unsent ? POLLOUT : 0)), 0 },
            { l.answered.get(), POLLIN, 0 } };
        ::poll(p, 2, left);
    }
}

// Why a server closed the connection before the port was open, as far as its last words tell:
// ser2net says so when its device is held by another client or cannot be opened.
int32_t closedReason(const Link &l)
{
    const std::string_view said(
        reinterpret_cast<const char *>(l.rx.data() + l.rxBegin), l.buffered());
    if (said.find("in use") != std::string_view::npos)
        return SIO_BUSY;
    if (said.find("open failure") != std::string_view::npos)
        return SIO_NODEVICE;
    return SIO_GONE;
}

// Agrees on COM-PORT and brings the line to what sio_open promises: 9600 8N1, no flow control.
int32_t negotiate(Link &l, Clock::time_point deadline)
{
    std::string start;
    {
        std::lock_guard guard(l.rxLock);
        start = l.client.Start();
    }
    if (send(l, start) != SIO_OK)
        return SIO_GONE;
    for (;;) {
        {
            std::lock_guard guard(l.rxLock);
            pump(l);
            if (l.client.ComPortRefused())
                return SIO_PROTOCOL;
            if (l.client.ComPortAccepted())
                break;
            if (l.ended)
                return closedReason(l);
        }
        // Connected, yet no telnet answer: not an RFC 2217 server (a raw TCP port, perhaps).
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return SIO_PROTOCOL;
        pollfd p { l.sock.get(), POLLIN, 0 };
        ::poll(&p, 1, left);
    }
    Answered answered {};
    int32_t result = exchange(l,
        { { tn::SetBaudRate(9600), kBaud }, { tn::ComPortCommand(tn::SET_DATASIZE, 8), kDataSize },
            { tn::ComPortCommand(tn::SET_PARITY, tn::PARITY_NONE), kParity },
            { tn::ComPortCommand(tn::SET_STOPSIZE, 1), kStopSize } },
        answered);
    if (result != SIO_GONE)
        result = exchange(l,
            { setControl(tn::FLOW_OUT_NONE, kFlowOut), setControl(tn::FLOW_IN_NONE, kFlowIn) },
            answered);
    if (result == SIO_GONE) {
        std::lock_guard guard(l.rxLock);
        return closedReason(l);
    }
    return SIO_OK;
}

void release(Link &l)
{
    ::shutdown(l.sock.get(), SHUT_RDWR);
    l.events.reset();
    l.sock.reset();
}

} // namespace

template <typename Call> int32_t NetBackend::received(int32_t port, Call call)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    std::lock_guard guard(l->rxLock);
    return call(*l);
}

NetBackend::NetBackend(std::filesystem::path portMapDir)
    : mapDir_(std::move(portMapDir))
{
}

NetBackend::~NetBackend()
{
    ports_.closeAll(release);
}

int32_t NetBackend::open(int32_t port)
{
    std::filesystem::path target;
    if (const int32_t result = MapTarget(port, mapDir_, target))
        return result;
    const std::optional<PortUrl> url = ParsePortUrl(target.native());
    return url ? open(port, *url) : SIO_NODEVICE;
}

int32_t NetBackend::open(int32_t port, const PortUrl &url)
{
    if (ports_.contains(port))
        return SIO_BUSY;
    const Clock::time_point deadline = Clock::now() + OpenTimeout;
    auto link = std::make_shared<Link>(url.protocol == PortUrl::Protocol::Rfc2217);
    if (!link->valid())
        return SIO_SYSERROR;
    if (const int32_t result = ConnectTo(url, deadline, link->sock))
        return result;
    epoll_event ev {};
    ev.events = EPOLLIN | EPOLLRDHUP;
    if (::epoll_ctl(link->events.get(), EPOLL_CTL_ADD, link->sock.get(), &ev) != 0)
        return SIO_SYSERROR;
    ev.events = EPOLLIN;
    if (::epoll_ctl(link->events.get(), EPOLL_CTL_ADD, link->ready.get(), &ev) != 0)
        return SIO_SYSERROR;
    if (link->telnet) {
        if (const int32_t result = negotiate(*link, deadline))
            return result;
    }
    return ports_.insert(port, link) ? SIO_OK : SIO_BUSY;
}

int32_t NetBackend::close(int32_t port)
{
    return ports_.close(port, release) ? SIO_OK : SIO_NOTOPEN;
}

int32_t NetBackend::baud(int32_t port, int32_t speed)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    if (!ValidSpeed(speed))
        return SIO_BADPARAM;
    if (!l->telnet) {
        std::lock_guard guard(l->rxLock);
        l->speed = uint32_t(speed);
        return SIO_OK;
    }
    Answered answered {};
    if (const int32_t result
        = exchange(*l, { { tn::SetBaudRate(uint32_t(speed)), kBaud } }, answered))
        return result;
    std::lock_guard guard(l->rxLock);
    return answered[kBaud] && SpeedTook(speedOf(*l), speed) ? SIO_OK : SIO_REFUSED;
}

int32_t NetBackend::ioctl(int32_t port, int32_t speedCode, int32_t mode)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    if (!ValidIoctl(speedCode, mode))
        return SIO_BADPARAM;
    const int32_t speed = SIO_SPEEDS[size_t(speedCode)];
    const uint8_t size = uint8_t(5 + (mode & SIO_BITS_MASK));
    const uint8_t parity = parityCode(mode);
    const uint8_t stop = (mode & SIO_STOP_2) ? 2 : 1;
    if (!l->telnet) {
        std::lock_guard guard(l->rxLock);
        l->speed = uint32_t(speed);
        l->value[kDataSize] = size;
        l->value[kParity] = parity;
        l->value[kStopSize] = stop;
        return SIO_OK;
    }
    Answered answered {};
    const int32_t result = exchange(*l,
        { { tn::SetBaudRate(uint32_t(speed)), kBaud },
            { tn::ComPortCommand(tn::SET_DATASIZE, size), kDataSize },
            { tn::ComPortCommand(tn::SET_PARITY, parity), kParity },
            { tn::ComPortCommand(tn::SET_STOPSIZE, stop), kStopSize } },
        answered);
    if (result != SIO_OK)
        return result;
    std::lock_guard guard(l->rxLock);
    const bool took = answered[kBaud] && answered[kDataSize] && answered[kParity]
        && answered[kStopSize] && SpeedTook(speedOf(*l), speed) && l->value[kDataSize] == size
        && l->value[kParity] == parity && l->value[kStopSize] == stop;
    return took ? SIO_OK : SIO_REFUSED;
}

int32_t NetBackend::getflow(int32_t port)
{
    return received(port, flowOf);
}

int32_t NetBackend::flowctrl(int32_t port, int32_t bits)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    if ((bits & ~SIO_FLOW_MASK) != 0)
        return SIO_BADPARAM;
    // RFC 2217 has one mode per direction: hardware flow control wins over XON/XOFF, and the
    // answer then shows that the other was not taken.
    const uint8_t out = (bits & SIO_CTS_FLOW) ? tn::FLOW_OUT_HARDWARE
        : (bits & SIO_XON_OUT)                ? tn::FLOW_OUT_XON
                                              : tn::FLOW_OUT_NONE;
    const uint8_t in = (bits & SIO_CTS_FLOW) ? tn::FLOW_IN_HARDWARE
        : (bits & SIO_XON_IN)                ? tn::FLOW_IN_XON
                                             : tn::FLOW_IN_NONE;
    l->dsrFlow = bits & SIO_DSR_FLOW;
    if (!l->telnet) {
        std::lock_guard guard(l->rxLock);
        l->value[kFlowOut] = out;
        l->value[kFlowIn] = in;
        return flowOf(*l) == bits ? SIO_OK : SIO_REFUSED;
    }
    Answered answered {};
    if (const int32_t result
        = exchange(*l, { setControl(out, kFlowOut), setControl(in, kFlowIn) }, answered))
        return result;
    std::lock_guard guard(l->rxLock);
    return answered[kFlowOut] && answered[kFlowIn] && flowOf(*l) == bits ? SIO_OK : SIO_REFUSED;
}

namespace {

// A modem line the server does not answer for is one it cannot drive.
int32_t modemLine(Link &l, Kind kind, uint8_t want)
{
    if (!l.telnet)
        return SIO_NOMODEM;
    Answered answered {};
    if (const int32_t result = exchange(l, { setControl(want, kind) }, answered))
        return result;
    if (!answered[kind])
        return SIO_NOMODEM;
    std::lock_guard guard(l.rxLock);
    return l.value[kind] == want ? SIO_OK : SIO_REFUSED;
}

} // namespace

int32_t NetBackend::dtr(int32_t port, int32_t on)
{
    Use l = ports_.use(port);
    return l ? modemLine(*l, kDtr, on ? tn::DTR_ON : tn::DTR_OFF) : SIO_NOTOPEN;
}

int32_t NetBackend::rts(int32_t port, int32_t on)
{
    Use l = ports_.use(port);
    return l ? modemLine(*l, kRts, on ? tn::RTS_ON : tn::RTS_OFF) : SIO_NOTOPEN;
}

int32_t NetBackend::flush(int32_t port, int32_t func)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    if (func < SIO_FLUSH_RX || func > SIO_FLUSH_BOTH)
        return SIO_BADPARAM;
    if (func != SIO_FLUSH_RX)
        l->discard.Raise();
    static constexpr uint8_t purges[] = { tn::PURGE_RECEIVED, tn::PURGE_UNSENT, tn::PURGE_BOTH };
    if (l->telnet && send(*l, tn::ComPortCommand(tn::PURGE_DATA, purges[func])) != SIO_OK)
        return SIO_GONE;
    if (func != SIO_FLUSH_TX) {
        // What arrived already is received data too; one pump takes it, however fast the
        // server sends.
        std::lock_guard guard(l->rxLock);
        l->rxBegin = l->rxEnd = 0;
        pump(*l);
        l->rxBegin = l->rxEnd = 0;
        updateReady(*l);
    }
    return SIO_OK;
}

int32_t NetBackend::iqueue(int32_t port)
{
    return received(port, [](Link &l) {
        pump(l);
        if (l.buffered() > 0)
            return int32_t(l.buffered());
        return l.ended ? int32_t(SIO_GONE) : 0;
    });
}

int32_t NetBackend::read(int32_t port, uint8_t *buf, int32_t len)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    if (!ValidBuffer(buf, len))
        return SIO_BADPARAM;
    if (len == 0)
        return 0;
    std::lock_guard guard(l->rxLock);
    if (l->buffered() == 0)
        pump(*l);
    const size_t n = std::min(size_t(len), l->buffered());
    if (n == 0)
        return l->ended ? SIO_GONE : 0;
    std::memcpy(buf, l->rx.data() + l->rxBegin, n);
    l->rxBegin += n;
    if (l->rxBegin == l->rxEnd)
        l->rxBegin = l->rxEnd = 0;
    updateReady(*l);
    return int32_t(n);
}

int32_t NetBackend::write(int32_t port, const uint8_t *buf, int32_t len)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    if (!ValidBuffer(buf, len))
        return SIO_BADPARAM;
    std::optional<Clock::time_point> deadline;
    {
        std::lock_guard guard(l->rxLock);
        deadline = WriteDeadline(l->writeTimeout, len, CharBits(modeOf(*l)), speedOf(*l));
    }
    const int sock = l->sock.get();
    const uint64_t discards = l->discard.Count();
    const int32_t result = WriteWithin(sock, l->discard, deadline, len, [&](int32_t done) {
        std::lock_guard guard(l->txLock);
        if (push(*l) != SIO_OK)
            return int32_t(SIO_GONE);
        if (!l->txRest.empty())
            return 0;
        const std::span<const uint8_t> data(
            buf + done, std::min<size_t>(size_t(len - done), 16384));
        const void *wire = data.data();
        size_t size = data.size();
        if (l->telnet) {
            l->txWire.clear();
            tn::EscapeData(data, l->txWire);
            wire = l->txWire.data();
            size = l->txWire.size();
        }
        const ssize_t n = sendSome(sock, wire, size);
        if (n < 0)
            return errno == EAGAIN ? 0 : int32_t(SIO_GONE);
        return l->telnet ? int32_t(tn::DataCarried(data, size_t(n), l->txRest)) : int32_t(n);
    });
    // A doubled IAC cut in half goes out in full within the write's own bound, unless unsent
    // data is discarded meanwhile; it then goes first with whatever is sent next.
    while (l->discard.Count() == discards) {
        {
            std::lock_guard guard(l->txLock);
            if (push(*l) != SIO_OK || l->txRest.empty())
                break;
        }
        const int left = deadline ? MillisecondsLeft(*deadline) : 0;
        if (left == 0)
            break;
        pollfd p[] = { { sock, POLLOUT, 0 }, { l->discard.fd(), POLLIN, 0 } };
        // A discard before this write began left the signal set: take it down.
        if (::poll(p, 2, left) > 0 && (p[1].revents & POLLIN))
            l->discard.Lower();
    }
    return result;
}

int32_t NetBackend::setWriteTimeouts(int32_t port, int32_t ms)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    l->writeTimeout = ms < 0 ? -1 : ms;
    return SIO_OK;
}

int32_t NetBackend::lineState(int32_t port, LineState &state)
{
    return received(port, [&](Link &l) {
        state.speed = speedOf(l);
        state.mode = modeOf(l);
        state.flow = flowOf(l);
        state.raw = !l.telnet || l.client.Binary();
        state.modem = modemOf(l);
        state.forwarded = l.telnet;
        return int32_t(SIO_OK);
    });
}

int32_t NetBackend::modemStatus(int32_t port)
{
    return received(port, modemOf);
}

int32_t NetBackend::sendBreak(int32_t port, int32_t ms)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    if (ms <= 0 || ms > 10'000)
        return SIO_BADPARAM;
    if (!l->telnet)
        return SIO_REFUSED;
    if (send(*l, tn::ComPortCommand(tn::SET_CONTROL, tn::BREAK_ON)) != SIO_OK)
        return SIO_GONE;
    std::this_thread::sleep_for(milliseconds(ms));
    return send(*l, tn::ComPortCommand(tn::SET_CONTROL, tn::BREAK_OFF)) == SIO_OK ? SIO_OK
                                                                                  : SIO_GONE;
}

int32_t NetBackend::watch(int32_t port, int epfd, int op, uint32_t events, uint64_t key)
{
    Use l = ports_.use(port);
    return l ? WatchDescriptor(l->events.get(), epfd, op, events, key) : SIO_NOTOPEN;
}

} // namespace pcomm
