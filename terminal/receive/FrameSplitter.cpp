#include "FrameSplitter.h"

#include <algorithm>

TFrameSplitter::TFrameSplitter(std::chrono::milliseconds pause)
    : pause_(pause)
{
}

void TFrameSplitter::Read(
    std::span<const uint8_t> bytes, Clock::time_point at, int64_t readAtMs, Sink &sink)
{
    if (bytes.empty())
        return;
    Quiet(at, sink);
    while (!bytes.empty()) {
        if (!open_) {
            sink.Begin(readAtMs);
            open_ = true;
            size_ = 0;
        }
        const size_t n = std::min(bytes.size(), kLongest - size_);
        sink.Bytes(bytes.first(n));
        bytes = bytes.subspan(n);
        size_ += n;
        if (size_ == kLongest) {
            open_ = false;
            sink.End(false);
        }
    }
    last_ = at;
}

void TFrameSplitter::Quiet(Clock::time_point at, Sink &sink)
{
    if (open_ && at - last_ >= pause_)
        Finish(sink);
}

void TFrameSplitter::Finish(Sink &sink)
{
    if (!open_)
        return;
    open_ = false;
    sink.End(true);
}

std::optional<TFrameSplitter::Clock::time_point> TFrameSplitter::Deadline() const
{
    return open_ ? std::optional(last_ + pause_) : std::nullopt;
}
