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
#pragma once

#include "CaptureFile.h"
#include "Port.h"
#include "ReceiveQueue.h"
#include "TimeStamp.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>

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
        // Hex text goes in as one line per chunk, "[10:16:03.123] 31 32 33" and LF, stamped with
        // the time the chunk was read, after a line with the date (TStampedHexLines). Raw bytes
        // are never stamped.
        bool stamped = false;
    };

    // wake posts a call of the window's drain to its thread; it must never wait for that thread.
    TReceivePath(size_t backlogBytes, std::function<void()> wake);
    // Releases a polling thread that waits to hand over.
    ~TReceivePath();

    // The port's OnReceiveData and OnDeviceGone.
    void ReceiveData(TPort &port, int32_t inQue);
    void DeviceGone(TPort &port);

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
    void discard(TPort &port, int32_t inQue);
    void capture(std::span<const uint8_t> bytes, int64_t readAtMs);

    TReceiveQueue queue_;
    std::atomic<bool> stopped_ { false };
    std::atomic<bool> Clearing { false };
    std::atomic<uint64_t> epoch_ { 0 };
    std::atomic<uint64_t> received_ { 0 };

    mutable std::mutex captureLock_; // the file, its mode and its name
    TCaptureFile SaveStream;
    TStampedHexLines stampedLines_;
    CaptureMode mode_;
    QString name_;
    bool nameUsable_ = false;
};
