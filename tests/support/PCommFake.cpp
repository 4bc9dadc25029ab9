#include "PCommFake.h"

#include <algorithm>
#include <cstring>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pcomm {

std::ostream &operator<<(std::ostream &out, const Call &call)
{
    out << call.fn << '(';
    for (size_t i = 0; i < call.args.size(); ++i)
        out << (i ? ", " : "") << call.args[i];
    if (!call.data.empty())
        out << ", \"" << call.data << '"';
    return out << ')';
}

void RecordingBackend::Script(const std::string &fn, std::vector<int32_t> results)
{
    std::lock_guard guard(lock_);
    auto &queue = scripted_[fn];
    queue.insert(queue.end(), results.begin(), results.end());
}

void RecordingBackend::Feed(const std::string &bytes)
{
    std::lock_guard guard(lock_);
    incoming_ += bytes;
    signal();
}

void RecordingBackend::Unplug()
{
    std::lock_guard guard(lock_);
    unplugged_ = true;
    incoming_.clear();
    signal();
}

void RecordingBackend::SetModemInputs(int32_t bits)
{
    std::lock_guard guard(lock_);
    modemInputs_ = bits;
}

void RecordingBackend::signal()
{
    const bool readable = unplugged_ || !incoming_.empty();
    for (auto &[port, line] : open_) {
        if (line.signalled == readable)
            continue;
        uint64_t value = 1;
        if (readable)
            (void)::write(line.readable.get(), &value, sizeof value);
        else
            (void)::read(line.readable.get(), &value, sizeof value);
        line.signalled = readable;
    }
}

std::vector<Call> RecordingBackend::Calls() const
{
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<Call> RecordingBackend::Calls(const std::string &fn) const
{
    std::lock_guard guard(lock_);
    std::vector<Call> matching;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(matching),
        [&](const Call &c) { return c.fn == fn; });
    return matching;
}

void RecordingBackend::ClearCalls()
{
    std::lock_guard guard(lock_);
    calls_.clear();
}

bool RecordingBackend::record(Call call, int32_t &result)
{
    auto it = scripted_.find(call.fn);
    call.at = std::chrono::steady_clock::now();
    calls_.push_back(std::move(call));
    if (it != scripted_.end() && !it->second.empty()) {
        result = it->second.front();
        it->second.pop_front();
        return true;
    }
    if (unplugged_) {
        result = calls_.back().fn == "sio_open" ? SIO_NODEVICE : SIO_GONE;
        return true;
    }
    return false;
}

int32_t RecordingBackend::open(int32_t port)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_open", { port }, {} }, r))
        return r;
    if (open_.count(port))
        return SIO_BUSY;
    Line &line = open_[port];
    line.state = { 9600, SIO_BIT_8, 0, true, SIO_MODEM_DTR | SIO_MODEM_RTS };
    line.readable.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    signal();
    return SIO_OK;
}

int32_t RecordingBackend::close(int32_t port)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_close", { port }, {} }, r))
        return r;
    return open_.erase(port) ? SIO_OK : SIO_NOTOPEN;
}

int32_t RecordingBackend::baud(int32_t port, int32_t speed)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_baud", { port, speed }, {} }, r))
        return r;
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_NOTOPEN;
    it->second.state.speed = speed;
    return SIO_OK;
}

int32_t RecordingBackend::ioctl(int32_t port, int32_t speedCode, int32_t mode)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_ioctl", { port, speedCode, mode }, {} }, r))
        return r;
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_NOTOPEN;
    if (speedCode < 0 || speedCode >= int32_t(SIO_SPEEDS.size()))
        return SIO_BADPARAM;
    it->second.state.speed = SIO_SPEEDS[size_t(speedCode)];
    it->second.state.mode = mode;
    return SIO_OK;
}

int32_t RecordingBackend::getflow(int32_t port)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_getflow", { port }, {} }, r))
        return r;
    auto it = open_.find(port);
    return it != open_.end() ? it->second.state.flow : SIO_NOTOPEN;
}

int32_t RecordingBackend::flowctrl(int32_t port, int32_t bits)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_flowctrl", { port, bits }, {} }, r))
        return r;
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_NOTOPEN;
    it->second.state.flow = bits;
    return SIO_OK;
}

int32_t RecordingBackend::dtr(int32_t port, int32_t on)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_DTR", { port, on }, {} }, r))
        return r;
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_NOTOPEN;
    int32_t &modem = it->second.state.modem;
    modem = on ? (modem | SIO_MODEM_DTR) : (modem & ~SIO_MODEM_DTR);
    return SIO_OK;
}

int32_t RecordingBackend::rts(int32_t port, int32_t on)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_RTS", { port, on }, {} }, r))
        return r;
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_NOTOPEN;
    int32_t &modem = it->second.state.modem;
    modem = on ? (modem | SIO_MODEM_RTS) : (modem & ~SIO_MODEM_RTS);
    return SIO_OK;
}

int32_t RecordingBackend::lines(int32_t port, int32_t dtrOn, int32_t rtsOn)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "SetLines", { port, dtrOn, rtsOn }, {} }, r))
        return r;
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_NOTOPEN;
    int32_t &modem = it->second.state.modem;
    modem = (modem & ~(SIO_MODEM_DTR | SIO_MODEM_RTS)) | (dtrOn ? SIO_MODEM_DTR : 0)
        | (rtsOn ? SIO_MODEM_RTS : 0);
    return SIO_OK;
}

int32_t RecordingBackend::flush(int32_t port, int32_t func)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_flush", { port, func }, {} }, r))
        return r;
    if (!open_.count(port))
        return SIO_NOTOPEN;
    if (func == SIO_FLUSH_RX || func == SIO_FLUSH_BOTH)
        incoming_.clear();
    signal();
    return SIO_OK;
}

int32_t RecordingBackend::iqueue(int32_t port)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_iqueue", { port }, {} }, r))
        return r;
    return open_.count(port) ? int32_t(incoming_.size()) : SIO_NOTOPEN;
}

int32_t RecordingBackend::read(int32_t port, uint8_t *buf, int32_t len)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_read", { port, len }, {} }, r))
        return r;
    if (!open_.count(port))
        return SIO_NOTOPEN;
    const size_t n = std::min<size_t>(size_t(std::max(len, 0)), incoming_.size());
    if (n > 0)
        std::memcpy(buf, incoming_.data(), n);
    incoming_.erase(0, n);
    signal();
    return int32_t(n);
}

int32_t RecordingBackend::write(int32_t port, const uint8_t *buf, int32_t len)
{
    std::lock_guard guard(lock_);
    std::string bytes;
    if (buf && len > 0)
        bytes.assign(reinterpret_cast<const char *>(buf), size_t(len));
    int32_t r = 0;
    if (record({ "sio_write", { port, len }, bytes }, r))
        return r;
    return open_.count(port) ? len : SIO_NOTOPEN;
}

int32_t RecordingBackend::setWriteTimeouts(int32_t port, int32_t ms)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    return record({ "sio_SetWriteTimeouts", { port, ms }, {} }, r) ? r : ifOpen(port);
}

int32_t RecordingBackend::lineState(int32_t port, LineState &state)
{
    std::lock_guard guard(lock_);
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_NOTOPEN;
    if (unplugged_)
        return SIO_GONE;
    state = it->second.state;
    if (modemInputs_ == SIO_NOMODEM)
        state.modem = SIO_NOMODEM;
    else
        state.modem |= modemInputs_;
    return SIO_OK;
}

int32_t RecordingBackend::modemStatus(int32_t port)
{
    LineState state;
    const int32_t r = lineState(port, state);
    return r == SIO_OK ? state.modem : r;
}

int32_t RecordingBackend::sendBreak(int32_t port, int32_t ms)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    return record({ "SendBreak", { port, ms }, {} }, r) ? r : ifOpen(port);
}

int32_t RecordingBackend::lowLatency(int32_t port, bool on)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    return record({ "LowLatency", { port, on ? 1 : 0 }, {} }, r) ? r : ifOpen(port);
}

int32_t RecordingBackend::watch(int32_t port, int epfd, int op, uint32_t events, uint64_t key)
{
    std::lock_guard guard(lock_);
    auto it = open_.find(port);
    if (it == open_.end())
        return SIO_NOTOPEN;
    epoll_event ev {};
    ev.events = events;
    ev.data.u64 = key;
    if (::epoll_ctl(epfd, op, it->second.readable.get(), &ev) == 0)
        return SIO_OK;
    return errno == ENOENT ? SIO_NOTOPEN : errno == EEXIST ? SIO_BUSY : SIO_SYSERROR;
}

} // namespace pcomm
