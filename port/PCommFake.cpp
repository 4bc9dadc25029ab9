/*
 * Answers serial calls from memory: each call made through the methods here is logged with its
 * arguments, then answered from a queue of scripted results, by a device-gone code once unplugged,
 * or by a small model of open ports, flow bits and received bytes. The methods take the one lock,
 * call record() first and reach the model only when it returns false. Received bytes form a single
 * buffer shared by all ports, so whichever open port reads first gets them. Scripted answers leave
 * the model untouched: a scripted SIO_OK for sio_open does not mark the port open.
 */
#include "PCommFake.h"

#include <algorithm>
#include <cstring>

namespace pcomm {

// A write of two bytes to port 3 prints as sio_write(3, 2, "AT"); the data goes out as it is, with
// no escaping.
std::ostream &operator<<(std::ostream &out, const Call &call)
{
    out << call.fn << '(';
    for (size_t i = 0; i < call.args.size(); ++i)
        out << (i ? ", " : "") << call.args[i];
    if (!call.data.empty())
        out << ", \"" << call.data << '"';
    return out << ')';
}

// Results are appended, so several calls for one function line up in order and each is handed out
// once.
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
}

void RecordingBackend::Unplug()
{
    std::lock_guard guard(lock_);
    unplugged_ = true;
    // Unread bytes are lost with the device. The ports stay in open_, but record() now answers
    // before that set is consulted.
    incoming_.clear();
}

std::vector<Call> RecordingBackend::Calls() const
{
    std::lock_guard guard(lock_);
    return calls_;
}

// Matches the library's name, such as "sio_read", not the method's, and keeps the order of the
// calls.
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

// The caller must hold lock_. Returns true with result set when the answer is decided here; on
// false, result is untouched and the caller's model answers.
bool RecordingBackend::record(Call call, int32_t &result)
{
    auto it = scripted_.find(call.fn);
    // Logged before any answer is chosen, so failing calls show too. The lookup above must come
    // first, because the move takes call.fn away.
    calls_.push_back(std::move(call));
    // With 5 and 0 scripted, the first call gets 5, the second 0, and the third falls through to
    // the checks below. Scripted results win even after Unplug.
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
    // insert reports whether the port was new to the set, so a second open without a close gives
    // SIO_BUSY.
    return open_.insert(port).second ? SIO_OK : SIO_BUSY;
}

int32_t RecordingBackend::close(int32_t port)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_close", { port }, {} }, r))
        return r;
    // flow_ is not cleared, so a reopened port still reports the bits last set on it.
    return open_.erase(port) ? SIO_OK : SIO_NOTOPEN;
}

int32_t RecordingBackend::baud(int32_t port, int32_t speed)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    return record({ "sio_baud", { port, speed }, {} }, r) ? r : ifOpen(port);
}

int32_t RecordingBackend::ioctl(int32_t port, int32_t speedCode, int32_t mode)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    return record({ "sio_ioctl", { port, speedCode, mode }, {} }, r) ? r : ifOpen(port);
}

int32_t RecordingBackend::getflow(int32_t port)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_getflow", { port }, {} }, r))
        return r;
    // An open port whose flow was never set reads as 0, the value the map creates for a new key.
    return open_.count(port) ? flow_[port] : SIO_NOTOPEN;
}

int32_t RecordingBackend::flowctrl(int32_t port, int32_t bits)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_flowctrl", { port, bits }, {} }, r))
        return r;
    if (!open_.count(port))
        return SIO_NOTOPEN;
    flow_[port] = bits;
    return SIO_OK;
}

int32_t RecordingBackend::dtr(int32_t port, int32_t on)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    return record({ "sio_DTR", { port, on }, {} }, r) ? r : ifOpen(port);
}

int32_t RecordingBackend::rts(int32_t port, int32_t on)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    return record({ "sio_RTS", { port, on }, {} }, r) ? r : ifOpen(port);
}

int32_t RecordingBackend::flush(int32_t port, int32_t func)
{
    std::lock_guard guard(lock_);
    int32_t r = 0;
    if (record({ "sio_flush", { port, func }, {} }, r))
        return r;
    if (!open_.count(port))
        return SIO_NOTOPEN;
    // Only received bytes are buffered; written ones live in the call log, which a flush leaves
    // alone.
    if (func == SIO_FLUSH_RX || func == SIO_FLUSH_BOTH)
        incoming_.clear();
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
    // A negative len counts as 0. With 10 bytes waiting and len 4, 4 are copied and 6 stay for the
    // next read.
    const size_t n = std::min<size_t>(size_t(std::max(len, 0)), incoming_.size());
    if (n > 0)
        std::memcpy(buf, incoming_.data(), n);
    incoming_.erase(0, n);
    return int32_t(n);
}

int32_t RecordingBackend::write(int32_t port, const uint8_t *buf, int32_t len)
{
    std::lock_guard guard(lock_);
    std::string bytes;
    // The bytes are copied into the log, so the caller may reuse buf afterwards. A null buf or a
    // len of 0 or less logs empty data.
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

} // namespace pcomm
