// The way of received bytes from the device to the capture file and on to the window.
//
// The receive handler runs on a polling thread: it reads at most 1024 bytes, appends them to the
// capture file at once (before and independent of their display) and hands them to the window's
// thread through a bounded queue. No widget is involved: the window sets the few states the
// handler needs as plain values and takes the chunks on its own thread.
//
// Stopping the display and clearing the area take effect at the click: they start a new display
// epoch, and chunks read in an earlier epoch are never shown (they were captured all the same).
// While the display is stopped or being cleared, arriving data is discarded, neither shown nor
// captured, but counted: it is read and dropped rather than flushed unread.
//
// Frames by pause: while on, the bytes read are cut into frames where the device was silent for
// the pause (TFrameSplitter), timed here where they are read, and each frame is handed over as
// one chunk once it is over; the port's OnQuiet ends a frame after which nothing came. The
// capture takes a frame's bytes as they are read all the same: a stamped hex capture writes one
// line per frame, begun with the frame's first bytes and ended when the frame ends.
#pragma once

#include "CaptureFile.h"
#include "FrameSplitter.h"
#include "Port.h"
#include "ReceiveQueue.h"
#include "TimeStamp.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

class TReceivePath
{
public:
    using Chunk = TReceiveQueue::Item;

    // How chunks go into the capture file, mirrored from the window's check boxes.
    struct CaptureMode
    {
        bool enabled = false; // "save to file" is checked
        bool binary = false; // raw bytes whatever the display
        bool hexDisplay = true; // hex text unless binary
        // Hex text goes in as one line per chunk (per frame while frames by pause are on),
        // "[10:16:03.123] 31 32 33" and LF, stamped with the time the chunk (the frame's first
        // byte) was read, after a line with the date (TStampedHexLines). Raw bytes are never
        // stamped.
        bool stamped = false;
    };

    // wake posts a call of the window's drain to its thread; it must never wait for that thread.
    TReceivePath(size_t backlogBytes, std::function<void()> wake);
    // Releases a polling thread that waits to hand over.
    ~TReceivePath();

    // The port's OnReceiveData, OnQuiet and OnDeviceGone.
    void ReceiveData(TPort &port, int32_t inQue);
    void Quiet(TPort &port);
    void DeviceGone(TPort &port);

    // Any thread: bytes the writer began writing at atMs, or a note of what went out (see
    // Chunk::note), shown after every chunk read before: a frame under way then began before them,
    // so they follow it. Neither captured nor counted as received.
    void Sent(std::vector<uint8_t> bytes, int64_t atMs, std::string note = {});

    // Window's thread, once the port closed: a frame under way is over (no pause can end it
    // now), and what went out after it began follows it.
    void PortClosed();

    // Window's thread: frames by pause with this pause, or none. A frame under way when they are
    // turned off is handed over at its pause all the same.
    void SetFrames(std::optional<std::chrono::milliseconds> pause);

    // Window's thread: the display states.
    void SetDisplayStopped(bool stopped);
    // Set while the area is being cleared; the end of a clear starts a new display epoch.
    void SetClearing(bool clearing);
    uint64_t Epoch() const { return epoch_; }
    // Chunks handed over so far, oldest first, without those of an earlier epoch.
    std::deque<Chunk> Take();
    // From now on nothing is handed over; a waiting polling thread is released.
    void CloseHandOver() { queue_.Close(); }
    // Bytes read from the port since the last reset, shown or not; any thread. While nothing is
    // handed over, a change of it still wakes the window.
    uint64_t ReceivedBytes() const { return received_; }
    void ResetReceivedBytes() { received_ = 0; }

    // Window's thread: the capture file. Opening and closing exclude a concurrent write.
    void SetCaptureMode(const CaptureMode &mode);
    // The name typed for the file: a chunk goes in only while it is usable (not empty, not a
    // folder), although the file stays the one opened. Whether it is usable is looked at when
    // the name changes and when the file opens, not for every chunk.
    void SetCaptureName(const QString &typed);
    // Opens the file of the typed name unless one is open or the name is unusable; throws
    // EFileError when it cannot be opened or created.
    void OpenCapture();
    void CloseCapture();
    bool CaptureOpen() const;

private:
    // Frames by pause, under the capture lock: the splitter, the frame it builds for the display
    // and the frames that are over, until they are handed over.
    struct Framing final : TFrameSplitter::Sink
    {
        explicit Framing(TReceivePath &path)
            : path(path)
        {
        }
        void Begin(int64_t readAtMs) override;
        void Bytes(std::span<const uint8_t> bytes) override;
        void End(bool paused) override;
        // The frame under way ends if frames were turned off or the display started a new epoch
        // since it began.
        void settle();

        TReceivePath &path;
        std::optional<std::chrono::milliseconds> pause; // none while frames are off
        TFrameSplitter splitter;
        Chunk frame;
        std::vector<Chunk> done;
        // Sent while the frame was under way or chunks were on their way over: they follow.
        std::vector<Chunk> sentLater;
        bool handing = false; // taken chunks are being handed over
    };

    void discard(TPort &port, int32_t inQue);
    // Captures bytes read at readAtMs; inFrame: a piece of the frame under way, whose first byte
    // was read at readAtMs.
    void capture(std::span<const uint8_t> bytes, int64_t readAtMs, bool inFrame);
    // Ends the stamped line of a frame in the file, if one is open.
    void endCaptureLine();
    // Takes the frames that are over and asks the port for a call when the frame under way would
    // end; capture lock held.
    std::vector<Chunk> takeFrames(TPort &port);
    void handOver(TPort &port, std::vector<Chunk> chunks);

    TReceiveQueue queue_;
    std::atomic<bool> stopped_ { false };
    std::atomic<bool> Clearing { false };
    std::atomic<uint64_t> epoch_ { 0 };
    std::atomic<uint64_t> received_ { 0 };

    mutable std::mutex captureLock_; // the file, its mode and its name
    TCaptureFile SaveStream;
    TStampedHexLines stampedLines_;
    bool lineOpen_ = false; // the file ends with the unfinished stamped line of a frame
    Framing framing_ { *this };
    CaptureMode mode_;
    QString name_;
    bool nameUsable_ = false;
};
