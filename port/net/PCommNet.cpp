/*
 * Drives a serial port behind a TCP connection, either raw or with RFC 2217 settings over telnet.
 * open turns the port number into an address, connects, negotiates if needed and puts the link in
 * ports_, where later calls look it up. On telnet, settings go through settle, which waits for the
 * server's answers or, inside a batch, leaves them to endSettings; on a raw connection line
 * settings are only recorded. rxLock guards received bytes and line values, txLock outgoing bytes,
 * and settingsLock lets one exchange run at a time. cancelWaits raises a per-port signal that is
 * handed to the waits of open and of settings.
 */
#include "PCommNet.h"

#include "BackendRules.h"
#include "Rfc2217.h"
#include "TcpConnect.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pcomm {

namespace tn = telnet;
namespace rfc = rfc2217;
using rfc::Reply;

// Readable while the waits of its port are called off.
struct NetBackend::Cancel
{
    UniqueFd fd { ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) };
    std::mutex lock;
    // Mirrors whether fd is raised, so that a repeated call changes nothing; lock keeps the two in
    // step.
    bool on = false;
};

namespace {

bool answered(const std::vector<Reply> &replies)
{
    // An empty list counts as answered, so callers must return on deferred before they index
    // replies.
    return std::all_of(replies.begin(), replies.end(),
        [](const Reply &r) { return r.state == Reply::State::Answered; });
}

// A setting's exchange: sent and answered, or, between BeginSettings and EndSettings, only sent
// (deferred is then set and the caller takes it as done).
int32_t settle(NetLink &l, const std::vector<rfc::Request> &requests, std::vector<Reply> &replies,
    bool &deferred)
{
    // Held through the whole exchange, so a second setting on the same port waits until the first
    // has its answers or has run out of time.
    std::lock_guard one(l.settingsLock);
    // The open's time is for the settings that follow it as one batch.
    l.settleBy.reset();
    deferred = l.batch.has_value();
    if (deferred) {
        l.batch->push_back(rfc::Queue(l, requests, l.batchWire));
        return SIO_OK;
    }
    return rfc::Exchange(
        l, requests, Clock::now() + NetBackend::AnswerTimeout, l.cancel, replies);
}

// The speed a server confirmed, as the layer's signed speeds hold it.
int32_t speedIn(const Reply &r)
{
    // A reply of 3000000000 becomes 2147483647 here instead of turning negative.
    return int32_t(std::min<uint32_t>(r.value, INT32_MAX));
}

} // namespace

template <typename Call> int32_t NetBackend::received(int32_t port, Call call)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    // Held while call runs, so call may use Pump and the line's values but must not lock rxLock
    // again.
    std::lock_guard guard(l->rxLock);
    return call(*l);
}

NetBackend::NetBackend(std::filesystem::path portMapDir)
    : mapDir_(std::move(portMapDir))
{
}

NetBackend::~NetBackend()
{
    ports_.closeAll(Release);
}

std::shared_ptr<NetBackend::Cancel> NetBackend::cancelOf(int32_t port)
{
    // The entry is made on first use, even for a port that is not open: a cancel raised before
    // open is thus remembered, and openWith answers it with SIO_CANCELLED.
    std::lock_guard guard(cancelLock_);
    std::shared_ptr<Cancel> &cancel = cancels_[port];
    if (!cancel)
        cancel = std::make_shared<Cancel>();
    return cancel;
}

void NetBackend::forgetCancel(int32_t port)
{
    std::lock_guard guard(cancelLock_);
    const auto it = cancels_.find(port);
    // Only the table holds it, and nobody can take it up again without this lock.
    if (it == cancels_.end() || it->second.use_count() != 1)
        return;
    bool on = false;
    {
        // Locked in a scope of its own, because the erase below destroys this mutex with its
        // entry. A signal that is still on stays in the table, or the next open would not see it.
        std::lock_guard guard(it->second->lock);
        on = it->second->on;
    }
    if (!on)
        cancels_.erase(it);
}

int32_t NetBackend::cancelWaits(int32_t port, bool on)
{
    {
        // This reference must end with the block: forgetCancel drops an entry only when the table
        // holds the last one.
        const std::shared_ptr<Cancel> cancel = cancelOf(port);
        std::lock_guard guard(cancel->lock);
        if (on != cancel->on) {
            cancel->on = on;
            SetSignal(cancel->fd.get(), on);
        }
    }
    if (!on)
        forgetCancel(port);
    return SIO_OK;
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
    // The reference passed here is gone once the statement ends. After a successful open the
    // link's cancelKeeper still holds one, so forgetCancel leaves the entry alone.
    const int32_t result = openWith(port, url, cancelOf(port));
    // A failed open leaves nothing of the port behind; an open one keeps its signal till it closes.
    forgetCancel(port);
    return result;
}

int32_t NetBackend::openWith(int32_t port, const PortUrl &url, std::shared_ptr<Cancel> cancel)
{
    // One deadline covers connecting and negotiating and, through settleBy, the first batch of
    // settings.
    const Clock::time_point deadline = Clock::now() + OpenTimeout;
    if (!cancel->fd)
        return SIO_SYSERROR;
    {
        std::lock_guard guard(cancel->lock);
        if (cancel->on)
            return SIO_CANCELLED;
    }
    auto link = std::make_shared<NetLink>(url.protocol == PortUrl::Protocol::Rfc2217);
    if (!link->valid())
        return SIO_SYSERROR;
    link->cancel = cancel->fd.get();
    link->cancelKeeper = std::move(cancel);
    link->settleBy = deadline;
    if (const int32_t result = ConnectTo(url, deadline, link->cancel, link->sock))
        return result;
    epoll_event ev {};
    ev.events = EPOLLIN | EPOLLRDHUP;
    if (::epoll_ctl(link->events.get(), EPOLL_CTL_ADD, link->sock.get(), &ev) != 0)
        return SIO_SYSERROR;
    ev.events = EPOLLIN;
    if (::epoll_ctl(link->events.get(), EPOLL_CTL_ADD, link->ready.get(), &ev) != 0)
        return SIO_SYSERROR;
    if (link->telnet) {
        if (const int32_t result = rfc::Negotiate(*link, deadline, link->cancel))
            return result;
    }
    // Two opens of one port can both pass the contains check and connect; insert settles which of
    // them gets the port, and the other returns SIO_BUSY and drops its link.
    return ports_.insert(port, link) ? SIO_OK : SIO_BUSY;
}

int32_t NetBackend::close(int32_t port)
{
    if (!ports_.close(port, Release))
        return SIO_NOTOPEN;
    forgetCancel(port);
    return SIO_OK;
}

int32_t NetBackend::beginSettings(int32_t port)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    std::lock_guard one(l->settingsLock);
    // A raw port gets no batch, since its settings are done at once and endSettings then has
    // nothing to do. A second begin within a batch joins the one under way.
    if (l->telnet && !l->batch) {
        l->batch.emplace();
        // Moves the open's deadline to this batch, so a later one cannot inherit it. If the open
        // and what follows take two of the five seconds, three are left for the answers.
        l->batchBy = std::exchange(l->settleBy, std::nullopt);
    }
    return SIO_OK;
}

int32_t NetBackend::endSettings(int32_t port)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    std::lock_guard one(l->settingsLock);
    if (!l->batch)
        return SIO_OK;
    const std::vector<rfc::Replies> batch = std::move(*l->batch);
    // Batch and wire are taken out before the wait, so a failed Await leaves no half-finished
    // batch and the next setting is exchanged on its own.
    const std::string wire = std::exchange(l->batchWire, {});
    l->batch.reset();
    // The settings of an open share its five seconds; later ones get their own time.
    const Clock::time_point deadline
        = std::exchange(l->batchBy, std::nullopt).value_or(Clock::now() + AnswerTimeout);
    return rfc::Await(*l, batch, deadline, l->cancel, wire);
}

int32_t NetBackend::baud(int32_t port, int32_t speed)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    if (!ValidSpeed(speed))
        return SIO_BADPARAM;
    // There is no way to tell the server on a raw connection; the recorded speed still serves
    // lineState and the time limit of write.
    if (!l->telnet) {
        std::lock_guard guard(l->rxLock);
        l->line.speed = uint32_t(speed);
        return SIO_OK;
    }
    std::vector<Reply> replies;
    bool deferred = false;
    if (const int32_t result = settle(*l, { rfc::SetBaud(uint32_t(speed)) }, replies, deferred))
        return result;
    if (deferred)
        return SIO_OK;
    return answered(replies) && SpeedTook(speedIn(replies[0]), speed)
        ? SIO_OK
        : SIO_REFUSED;
}

int32_t NetBackend::ioctl(int32_t port, int32_t speedCode, int32_t mode)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    // Must come before the table lookup, which uses speedCode as an index.
    if (!ValidIoctl(speedCode, mode))
        return SIO_BADPARAM;
    const int32_t speed = SIO_SPEEDS[size_t(speedCode)];
    // The masked field counts from five: a field of 3 means 8 data bits.
    const uint8_t size = uint8_t(5 + (mode & SIO_BITS_MASK));
    const uint8_t parity = rfc::ParityCode(mode);
    const uint8_t stop = (mode & SIO_STOP_2) ? 2 : 1;
    if (!l->telnet) {
        std::lock_guard guard(l->rxLock);
        l->line.speed = uint32_t(speed);
        l->line.value[rfc::kDataSize] = size;
        l->line.value[rfc::kParity] = parity;
        l->line.value[rfc::kStopSize] = stop;
        return SIO_OK;
    }
    std::vector<Reply> replies;
    bool deferred = false;
    if (const int32_t result = settle(*l,
            { rfc::SetBaud(uint32_t(speed)), rfc::SetDataSize(size), rfc::SetParity(parity),
                rfc::SetStopSize(stop) },
            replies, deferred))
        return result;
    if (deferred)
        return SIO_OK;
    // Replies stand in the order of the requests above. The speed is left to SpeedTook, while
    // size, parity and stop bits must match exactly.
    const bool took = answered(replies)
        && SpeedTook(speedIn(replies[0]), speed)
        && replies[1].value == size && replies[2].value == parity && replies[3].value == stop;
    return took ? SIO_OK : SIO_REFUSED;
}

int32_t NetBackend::getflow(int32_t port)
{
    return received(port, [](NetLink &l) { return rfc::FlowOf(l.line, l.dsrFlow); });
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
    // Kept on this side and not part of the requests below. It has to be stored before the
    // comparisons, which hand it to FlowOf and expect all of bits back.
    l->dsrFlow = bits & SIO_DSR_FLOW;
    if (!l->telnet) {
        std::lock_guard guard(l->rxLock);
        l->line.value[rfc::kFlowOut] = out;
        l->line.value[rfc::kFlowIn] = in;
        // CTS and XON out asked for together store hardware mode both ways; FlowOf then lacks the
        // XON bit and the call returns SIO_REFUSED.
        return rfc::FlowOf(l->line, l->dsrFlow) == bits ? SIO_OK : SIO_REFUSED;
    }
    std::vector<Reply> replies;
    bool deferred = false;
    if (const int32_t result = settle(*l,
            { rfc::SetControl(out, rfc::kFlowOut), rfc::SetControl(in, rfc::kFlowIn) }, replies,
            deferred))
        return result;
    if (deferred)
        return SIO_OK;
    // The comparison reads the line's values, which Pump changes as messages arrive, and not the
    // replies; hence the receive lock.
    std::lock_guard guard(l->rxLock);
    return answered(replies) && rfc::FlowOf(l->line, l->dsrFlow) == bits ? SIO_OK : SIO_REFUSED;
}

namespace {

// A modem line the server does not answer for is one it cannot drive.
int32_t modemLine(NetLink &l, rfc::Kind kind, uint8_t want)
{
    if (!l.telnet)
        return SIO_NOMODEM;
    std::vector<Reply> replies;
    bool deferred = false;
    if (const int32_t result = settle(l, { rfc::SetControl(want, kind) }, replies, deferred))
        return result;
    if (deferred)
        return SIO_OK;
    if (!answered(replies))
        return SIO_NOMODEM;
    // An answer with another value means that the server has the line but did not set it as asked,
    // unlike the missing answer above.
    return replies[0].value == want ? SIO_OK : SIO_REFUSED;
}

} // namespace

int32_t NetBackend::dtr(int32_t port, int32_t on)
{
    Use l = ports_.use(port);
    return l ? modemLine(*l, rfc::kDtr, on ? tn::DTR_ON : tn::DTR_OFF) : SIO_NOTOPEN;
}

int32_t NetBackend::rts(int32_t port, int32_t on)
{
    Use l = ports_.use(port);
    return l ? modemLine(*l, rfc::kRts, on ? tn::RTS_ON : tn::RTS_OFF) : SIO_NOTOPEN;
}

int32_t NetBackend::flush(int32_t port, int32_t func)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    if (func < SIO_FLUSH_RX || func > SIO_FLUSH_BOTH)
        return SIO_BADPARAM;
    // Indexed by func, so the entries must keep the order of the SIO_FLUSH constants; the range
    // check above keeps the index inside.
    static constexpr uint8_t purges[] = { tn::PURGE_RECEIVED, tn::PURGE_UNSENT, tn::PURGE_BOTH };
    const auto purge = [&] {
        return !l->telnet
            || SendFirst(*l, tn::ComPortCommand(tn::PURGE_DATA, purges[func])) == SIO_OK;
    };
    // When unsent data is to go, the purge runs through discard, whose signal also ends a waiting
    // write. A receive-only flush sends the purge directly and leaves writers alone.
    if (!(func != SIO_FLUSH_RX ? l->discard.Raise(purge) : purge()))
        return SIO_GONE;
    if (func != SIO_FLUSH_TX) {
        // What arrived already is received data too; one pump takes it, bounded however fast
        // the server sends.
        std::lock_guard guard(l->rxLock);
        // Emptied first to give Pump room: with a full buffer it would read nothing and the
        // socket's old bytes would survive the flush.
        l->rxBegin = l->rxEnd = 0;
        Pump(*l);
        l->rxBegin = l->rxEnd = 0;
        // Pump may have raised ready for the bytes just dropped; without this a watcher would wake
        // for data that is gone.
        UpdateReady(*l);
    }
    return SIO_OK;
}

int32_t NetBackend::iqueue(int32_t port)
{
    return received(port, [](NetLink &l) {
        Pump(l);
        if (l.buffered() > 0)
            return int32_t(l.buffered());
        // The end is reported only once the buffer is empty, so bytes that came before the close
        // can still be read.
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
    // The socket is read only when nothing is buffered, so a call may return less than asked: with
    // 100 bytes waiting and len 4096 it returns 100.
    if (l->buffered() == 0)
        Pump(*l);
    const size_t n = std::min(size_t(len), l->buffered());
    if (n == 0)
        return l->ended ? SIO_GONE : 0;
    std::memcpy(buf, l->rx.data() + l->rxBegin, n);
    l->rxBegin += n;
    if (l->rxBegin == l->rxEnd)
        l->rxBegin = l->rxEnd = 0;
    // Lowers ready when the last byte is taken, unless the connection has ended; left up, it would
    // keep waking whoever watches the port.
    UpdateReady(*l);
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
        // Speed and mode are read under the lock, which is then released so that receiving goes on
        // while the write waits.
        std::lock_guard guard(l->rxLock);
        deadline = WriteDeadline(
            l->writeTimeout, len, CharBits(rfc::ModeOf(l->line)), rfc::SpeedOf(l->line));
    }
    const int sock = l->sock.get();
    // Taken before the first byte goes out, so that the loop after the write notices a discard
    // made at any point since.
    const uint64_t discards = l->discard.Count();
    // Each step returns how many data bytes the socket took, 0 when it is full for now, or
    // SIO_GONE.
    const int32_t result = WriteWithin(sock, l->discard, deadline, len, [&](int32_t done) {
        std::lock_guard guard(l->txLock);
        if (PushFirst(*l) != SIO_OK)
            return int32_t(SIO_GONE);
        // Data must not overtake a pending reply or the second half of an IAC, or the server would
        // misread the stream.
        if (!l->txRest.empty())
            return 0;
        // Limits what one step escapes: 16384 bytes that are all IAC become 32768 on the wire, and
        // what a short send leaves is escaped again next time.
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
        const ssize_t n = SendSome(sock, wire, size);
        if (n < 0)
            return errno == EAGAIN ? 0 : int32_t(SIO_GONE);
        // n counts wire bytes, but the caller needs data bytes. FF 41 travels as FF FF 41: if one
        // byte is taken, the FF counts as carried and its twin waits in txRest.
        return l->telnet ? int32_t(tn::DataCarried(data, size_t(n), l->txRest)) : int32_t(n);
    });
    // A doubled IAC cut in half goes out in full within the write's own bound, unless unsent
    // data is discarded meanwhile; it then goes first with whatever is sent next.
    while (l->discard.Count() == discards) {
        {
            std::lock_guard guard(l->txLock);
            if (PushFirst(*l) != SIO_OK || l->txRest.empty())
                break;
        }
        // Without a deadline there is no waiting here; the remainder stays in txRest for the next
        // PushFirst.
        const int left = deadline ? MillisecondsLeft(*deadline) : 0;
        if (left == 0)
            break;
        pollfd p[] = { { sock, POLLOUT, 0 }, { l->discard.fd(), POLLIN, 0 } };
        // A discard before this write began left the signal set: take it down.
        if (::poll(p, 2, left) > 0 && (p[1].revents & POLLIN))
            l->discard.Lower();
    }
    // The loop above does not change the count, as the byte whose second half it sends was counted
    // already.
    return result;
}

int32_t NetBackend::setWriteTimeouts(int32_t port, int32_t ms)
{
    Use l = ports_.use(port);
    if (!l)
        return SIO_NOTOPEN;
    // Every negative value is stored as -1. write reads the timeout once at its start, so a write
    // under way keeps its old limit.
    l->writeTimeout = ms < 0 ? -1 : ms;
    return SIO_OK;
}

int32_t NetBackend::lineState(int32_t port, LineState &state)
{
    // Nothing is pumped here or in modemStatus: both report what earlier calls have decoded and do
    // not touch the network.
    return received(port, [&](NetLink &l) {
        state.speed = rfc::SpeedOf(l.line);
        state.mode = rfc::ModeOf(l.line);
        state.flow = rfc::FlowOf(l.line, l.dsrFlow);
        state.raw = !l.telnet || l.client.Binary();
        state.modem = rfc::ModemOf(l.line, l.telnet);
        state.forwarded = l.telnet;
        return int32_t(SIO_OK);
    });
}

int32_t NetBackend::modemStatus(int32_t port)
{
    return received(port, [](NetLink &l) { return rfc::ModemOf(l.line, l.telnet); });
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
    if (SendFirst(*l, tn::ComPortCommand(tn::SET_CONTROL, tn::BREAK_ON)) != SIO_OK)
        return SIO_GONE;
    // No lock is held during the break, so reading goes on. A discard cuts the wait short, but
    // BREAK_OFF is still sent, or the line would stay in break.
    WaitUnlessDiscarded(l->discard, ms);
    return SendFirst(*l, tn::ComPortCommand(tn::SET_CONTROL, tn::BREAK_OFF)) == SIO_OK ? SIO_OK
                                                                                       : SIO_GONE;
}

int32_t NetBackend::watch(int32_t port, int epfd, int op, uint32_t events, uint64_t key)
{
    Use l = ports_.use(port);
    // The caller's epoll watches the link's own epoll set, so bytes already buffered wake it as
    // well as new ones on the socket.
    return l ? WatchDescriptor(l->events.get(), epfd, op, events, key) : SIO_NOTOPEN;
}

} // namespace pcomm
