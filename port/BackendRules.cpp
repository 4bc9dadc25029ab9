/*
 * Shared checks, conversions and waits for back ends. The write path turns a time-out into a
 * deadline with WriteDeadline, and WriteWithin then alternates between handing bytes over and
 * polling for room until that deadline. WriteWithin and WaitUnlessDiscarded both take the discard
 * count at their start and stop once it has moved. The eventfd only wakes their polls; the count
 * decides.
 */
#include "BackendRules.h"

#include "PComm.h"
#include "PortMap.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>

namespace pcomm {

using std::chrono::milliseconds;

int32_t MapTarget(int32_t port, const std::filesystem::path &mapDir, std::filesystem::path &target)
{
    std::error_code mapError;
    std::optional<std::filesystem::path> resolved = ResolvePort(port, mapDir, mapError);
    // Tested before the empty result, so a map that cannot be read is not reported as a missing
    // device. target stays untouched on both failures.
    if (mapError)
        return SIO_MAPERROR;
    if (!resolved)
        return SIO_NODEVICE;
    target = std::move(*resolved);
    return SIO_OK;
}

int32_t WatchDescriptor(int fd, int epfd, int op, uint32_t events, uint64_t key)
{
    epoll_event ev {};
    ev.events = events;
    ev.data.u64 = key;
    if (::epoll_ctl(epfd, op, fd, &ev) == 0)
        return SIO_OK;
    return errno == ENOENT ? SIO_NOTOPEN : errno == EEXIST ? SIO_BUSY : SIO_SYSERROR;
}

bool ValidBuffer(const void *buf, int32_t len)
{
    return len >= 0 && (len == 0 || buf);
}

bool ValidSpeed(int32_t speed)
{
    return speed >= SIO_MIN_SPEED && speed <= SIO_MAX_SPEED;
}

bool ValidIoctl(int32_t speedCode, int32_t mode)
{
    const int32_t parity = mode & SIO_PARITY_MASK;
    // Bits above 0x3F are rejected, which also rules out negative modes. The parity field can hold
    // 0x10, 0x20 or 0x30, which name no parity, hence the explicit list.
    return speedCode >= 0 && speedCode < int32_t(SIO_SPEEDS.size()) && (mode & ~0x3F) == 0
        && (parity == SIO_P_NONE || parity == SIO_P_ODD || parity == SIO_P_EVEN
            || parity == SIO_P_MARK || parity == SIO_P_SPACE);
}

bool SpeedTook(int32_t got, int32_t want)
{
    // Times 50 tests 2 % without division: for 115200 a difference of up to 2304 passes. The
    // 64-bit difference keeps the product from overflowing.
    return std::abs(int64_t(got) - want) * 50 <= want;
}

int MillisecondsLeft(Clock::time_point deadline)
{
    // Rounded up, so a remaining 0.3 ms gives 1; rounding down would give 0 and end the wait
    // early.
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<int64_t>(left, 0, std::numeric_limits<int>::max()));
}

int32_t CharBits(int32_t mode)
{
    // Mode 0x03 gives 1 + 5 + 3 + 0 + 1 = 10 bits; 0x1F gives 1 + 5 + 3 + 1 + 2 = 12.
    return 1 + 5 + (mode & SIO_BITS_MASK) + ((mode & SIO_PARITY_MASK) ? 1 : 0)
        + ((mode & SIO_STOP_2) ? 2 : 1);
}

std::optional<Clock::time_point> WriteDeadline(
    int32_t timeout, int32_t len, int32_t charBits, int32_t speed)
{
    if (timeout > 0)
        return Clock::now() + milliseconds(timeout);
    if (timeout < 0)
        return std::nullopt;
    // 960 characters of 10 bits at 9600 bit/s need 1000 ms, so the deadline is 2000 ms away. A
    // speed of 0 counts as 1 to avoid dividing by zero.
    const int64_t needed = int64_t(len) * charBits * 1000 / std::max<int32_t>(speed, 1);
    return Clock::now() + milliseconds(needed + 1000);
}

DiscardSignal::DiscardSignal()
    : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

void DiscardSignal::signal()
{
    const uint64_t one = 1;
    (void)::write(fd_.get(), &one, sizeof one);
}

void DiscardSignal::Lower()
{
    // One read resets the counter to zero however many discards were added; being non-blocking, it
    // returns at once when none was.
    uint64_t count = 0;
    (void)::read(fd_.get(), &count, sizeof count);
}

void WaitUnlessDiscarded(DiscardSignal &discard, int32_t ms)
{
    const uint64_t discardsAtStart = discard.Count();
    const Clock::time_point deadline = Clock::now() + milliseconds(ms);
    // Lower may swallow the signal of a discard that arrives just after the poll, but the count
    // has moved by then, so this test still ends the wait.
    while (discard.Count() == discardsAtStart) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return;
        pollfd p { discard.fd(), POLLIN, 0 };
        // A discard before the wait began left the signal set: take it down.
        if (::poll(&p, 1, left) > 0 && discard.Count() == discardsAtStart)
            discard.Lower();
    }
}

int32_t WriteWithin(int fd, DiscardSignal &discard, std::optional<Clock::time_point> deadline,
    int32_t len, const std::function<int32_t(int32_t)> &send)
{
    const uint64_t discardsAtStart = discard.Count();
    int32_t done = 0;
    bool roomReported = false;
    while (done < len) {
        // The count is compared and send runs under one lock, so no discard falls between them. An
        // empty result means one came, and the bytes taken before it are returned.
        const std::optional<int32_t> handed
            = discard.HandOver(discardsAtStart, [&] { return send(done); });
        if (!handed)
            break;
        const int32_t n = *handed;
        if (n > 0) {
            done += n;
            roomReported = false;
            continue;
        }
        // Bytes already taken outrank the error, or the caller would not learn of them.
        if (n < 0)
            return done > 0 ? done : n;
        if (!deadline)
            break;
        const auto left
            = std::chrono::duration_cast<milliseconds>(*deadline - Clock::now()).count();
        if (left <= 0)
            break;
        // A line stopped by XOFF reports room and still refuses the write; pausing after such a
        // refusal keeps the wait from turning into a busy loop.
        if (roomReported)
            std::this_thread::sleep_for(milliseconds(std::min<int64_t>(left, 2)));
        pollfd p[] = { { fd, POLLOUT, 0 }, { discard.fd(), POLLIN, 0 } };
        // Capped at 50 ms, so send is tried again at least that often even when poll reports
        // nothing.
        const int ready = ::poll(p, 2, int(std::min<int64_t>(left, 50)));
        if (ready > 0 && (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
            return done > 0 ? done : SIO_GONE;
        // A discard before this write began left the signal set: take it down.
        if (ready > 0 && (p[1].revents & POLLIN))
            discard.Lower();
        roomReported = ready > 0 && (p[0].revents & POLLOUT);
    }
    return done;
}

} // namespace pcomm
