// What every back end of PComm does alike: the arguments it takes, when a speed counts as taken,
// and the write rule of sio_write (how long a write may wait for room, and the wait itself, which
// a discard of unsent data ends at once).
#pragma once

#include "UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace pcomm {

using Clock = std::chrono::steady_clock;

// What sio_open opens for port: the map's target (a device path, or a network port's URL) in
// target and SIO_OK, or SIO_MAPERROR or SIO_NODEVICE.
int32_t MapTarget(int32_t port, const std::filesystem::path &mapDir, std::filesystem::path &target);

// Watch on a back end's own descriptor fd: the epoll_ctl and the results PComm.h gives it.
int32_t WatchDescriptor(int fd, int epfd, int op, uint32_t events, uint64_t key);

// The buffer and count sio_read and sio_write take.
bool ValidBuffer(const void *buf, int32_t len);
// The speeds sio_baud takes.
bool ValidSpeed(int32_t speed);
// The speed code and mode byte sio_ioctl takes.
bool ValidIoctl(int32_t speedCode, int32_t mode);
// A speed read back within 2 % of the one asked for: real UARTs round to their divisor.
bool SpeedTook(int32_t got, int32_t want);

// Whole milliseconds until deadline, 0 once it passed; for poll.
int MillisecondsLeft(Clock::time_point deadline);

// Start bit, data bits, parity bit and stop bits of one character, from the sio_ioctl mode byte.
int32_t CharBits(int32_t mode);

// The end of the wait that sio_SetWriteTimeouts sets (PComm.h): none for -1, the time-out for a
// positive value, and for 0 the time len characters need at speed plus one second.
std::optional<Clock::time_point> WriteDeadline(
    int32_t timeout, int32_t len, int32_t charBits, int32_t speed);

// A discard of unsent data, as a waiting write sees it.
class DiscardSignal
{
public:
    DiscardSignal();
    // False when the system gave no eventfd.
    explicit operator bool() const { return bool(fd_); }
    // Counts a discard and runs discard(), which drops what the driver still holds, while no
    // write hands bytes over: a part handed over between a write's look at the count and the
    // drop would otherwise reach the device behind a gap.
    template <class Discard> auto Raise(Discard &&discard)
    {
        std::lock_guard turn(turn_);
        count_ += 1;
        signal();
        return discard();
    }
    // Runs send() unless a discard came since the count was since; nothing when one came.
    template <class Send> std::optional<int32_t> HandOver(uint64_t since, Send &&send)
    {
        std::lock_guard turn(turn_);
        if (count_ != since)
            return std::nullopt;
        return send();
    }
    // Discards so far; a write compares the count at its start with the count now.
    uint64_t Count() const { return count_; }
    // Readable once a discard was raised, until Lower.
    int fd() const { return fd_.get(); }
    void Lower();

private:
    void signal();

    UniqueFd fd_;
    std::atomic<uint64_t> count_ { 0 };
    std::mutex turn_;
};

// Waits about ms milliseconds, or less when unsent data is discarded meanwhile: a break ends at
// once when its port closes, since closing discards first.
void WaitUnlessDiscarded(DiscardSignal &discard, int32_t ms);

// Hands len bytes over until all went, the deadline passed or a discard came: send(done) hands
// over from byte done on and returns how many bytes were taken, 0 when there is no room now, or
// a negative SIO_* code. Waits for room on fd. Returns the count taken, or the code when nothing
// was; a descriptor that reports an error or hang-up while waiting is SIO_GONE.
int32_t WriteWithin(int fd, DiscardSignal &discard, std::optional<Clock::time_point> deadline,
    int32_t len, const std::function<int32_t(int32_t)> &send);

} // namespace pcomm
