// Frames by pause: received bytes cut into frames where the device was silent for at least a
// pause, as the times of the reads that took them show. A frame longer than kLongest bytes is cut
// there. The splitter has no clock of its own: each call brings the time, so that the rule can be
// tried on made-up timings.
//
// The reading side (TReceivePath) feeds it every read as it happens and asks it again when nothing
// came (Quiet), at the Deadline it names; what it decides goes to a sink as it decides it, so that
// a capture can take a frame's bytes at once while the display waits for the whole frame.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class TFrameSplitter
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kLongest = 4096;
    static constexpr int kMinPauseMs = 1;
    static constexpr int kMaxPauseMs = 1000;
    static constexpr int kDefaultPauseMs = 20;

    // What becomes of the bytes, in order: Begin, Bytes once or more, End.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        // A frame begins with bytes read at readAtMs, milliseconds since the Unix epoch.
        virtual void Begin(int64_t readAtMs) = 0;
        virtual void Bytes(std::span<const uint8_t> bytes) = 0;
        // The frame is over: the device paused (or the frame was ended from outside), or it
        // reached kLongest bytes (paused false).
        virtual void End(bool paused) = 0;
    };

    // How long the reading side may leave bytes unread while a stream goes on (TPort's
    // StreamPause), so that no pause is measured more than a quarter of itself short: a pause of
    // twice the setting still splits, one under half of it still joins.
    static std::chrono::milliseconds ReadWithin(std::chrono::milliseconds pause)
    {
        return std::min<std::chrono::milliseconds>(pause / 4, std::chrono::milliseconds(4));
    }

    explicit TFrameSplitter(
        std::chrono::milliseconds pause = std::chrono::milliseconds(kDefaultPauseMs));

    // Takes effect from the next call.
    void SetPause(std::chrono::milliseconds pause) { pause_ = pause; }
    std::chrono::milliseconds Pause() const { return pause_; }

    // Bytes read at at (readAtMs on the wall clock). A read at least the pause after the one
    // before ends the frame under way first.
    void Read(std::span<const uint8_t> bytes, Clock::time_point at, int64_t readAtMs, Sink &sink);
    // Nothing was read until at: the frame under way ends if the pause has passed.
    void Quiet(Clock::time_point at, Sink &sink);
    // The frame under way, if any, ends now (the device went away, frames were turned off).
    void Finish(Sink &sink);

    // A frame is under way.
    bool Open() const { return open_; }
    // When the frame under way ends unless more is read: its last read plus the pause.
    std::optional<Clock::time_point> Deadline() const;

private:
    std::chrono::milliseconds pause_;
    bool open_ = false;
    size_t size_ = 0;
    Clock::time_point last_ {};
};
