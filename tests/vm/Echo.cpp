#include "Echo.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

short Echo::Events() const
{
    return short(POLLIN | (sent_ < waiting_.size() ? POLLOUT : 0));
}

bool Echo::Pump()
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            waiting_.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        return false;
    }
    while (sent_ < waiting_.size()) {
        const ssize_t n = ::write(fd_, waiting_.data() + sent_, waiting_.size() - sent_);
        if (n > 0) {
            sent_ += size_t(n);
            echoed_ += uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        return false;
    }
    // Moving the rest to the front only once most of the buffer went keeps each byte's cost low.
    if (sent_ > waiting_.size() / 2) {
        waiting_.erase(0, sent_);
        sent_ = 0;
    }
    return true;
}
