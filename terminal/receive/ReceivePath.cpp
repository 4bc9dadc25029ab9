#include "ReceivePath.h"

#include "hex_text.h"

#include <QDateTime>

#include <array>

TReceivePath::TReceivePath(size_t backlogBytes, std::function<void()> wake)
    : queue_(backlogBytes, std::move(wake))
{
}

TReceivePath::~TReceivePath()
{
    queue_.Close();
}

void TReceivePath::ReceiveData(TPort &port, int32_t inQue)
{
    try {
        const int32_t count = std::min<int32_t>(inQue, 1024);
        if (Clearing || stopped_) {
            discard(port, inQue);
            return;
        }
        Chunk chunk;
        chunk.epoch = epoch_;
        {
            // Held from the read to the capture, so that closing the file never loses a chunk
            // that was read while it was open.
            std::lock_guard guard(captureLock_);
            std::array<uint8_t, 1024> buffer {};
            const int32_t n = port.Read(std::span<uint8_t>(buffer), count);
            received_ += uint64_t(n);
            chunk.readAtMs = QDateTime::currentMSecsSinceEpoch();
            chunk.bytes.assign(buffer.begin(), buffer.begin() + n);
            capture(chunk.bytes, chunk.readAtMs);
        }
        queue_.Push(std::move(chunk), [&port] { return port.HandlerShouldGiveUp(); });
    } catch (...) {
        // Nothing may escape onto the polling thread.
    }
}

void TReceivePath::discard(TPort &port, int32_t inQue)
{
    std::array<uint8_t, 1024> buffer {};
    for (int32_t left = inQue; left > 0;) {
        const int32_t n = port.Read(std::span<uint8_t>(buffer), std::min<int32_t>(left, 1024));
        if (n <= 0)
            break;
        received_ += uint64_t(n);
        left -= n;
    }
    queue_.Nudge();
}

void TReceivePath::DeviceGone(TPort &port)
{
    try {
        Chunk marker;
        marker.deviceGone = true;
        queue_.Push(std::move(marker), [&port] { return port.HandlerShouldGiveUp(); });
    } catch (...) {
    }
}

void TReceivePath::capture(std::span<const uint8_t> bytes, int64_t readAtMs)
{
    if (!mode_.enabled || !SaveStream.IsOpen() || !nameUsable_)
        return;
    // A chunk that does not go in is lost from the file only; nothing is shown.
    const bool stamped = mode_.stamped && mode_.hexDisplay && !mode_.binary;
    if (!stamped)
        stampedLines_.Restart();
    if (mode_.binary || !mode_.hexDisplay) {
        SaveStream.Append(bytes);
    } else {
        const std::string hex = stamped
            ? stampedLines_.Line(bytes, readAtMs, SaveStream.AtLineStart())
            : BytesToHexText(bytes) + ' ';
        // A line that did not go in may have carried the date.
        if (!SaveStream.Append({ reinterpret_cast<const uint8_t *>(hex.data()), hex.size() }))
            stampedLines_.Restart();
    }
}

void TReceivePath::SetDisplayStopped(bool stopped)
{
    if (stopped_.exchange(stopped) != stopped && stopped)
        epoch_ += 1;
}

void TReceivePath::SetClearing(bool clearing)
{
    Clearing = clearing;
    if (!clearing)
        epoch_ += 1;
}

std::deque<TReceivePath::Chunk> TReceivePath::Take()
{
    for (;;) {
        std::deque<Chunk> chunks = queue_.TakeAll();
        if (chunks.empty())
            return chunks;
        const uint64_t now = epoch_;
        std::erase_if(chunks, [now](const Chunk &c) { return !c.deviceGone && c.epoch != now; });
        // Taking nothing but stale chunks must not leave the window waiting for a wake-up that
        // only comes once a take finds the queue empty.
        if (!chunks.empty())
            return chunks;
    }
}

void TReceivePath::SetCaptureMode(const CaptureMode &mode)
{
    std::lock_guard guard(captureLock_);
    mode_ = mode;
}

void TReceivePath::SetCaptureName(const QString &typed)
{
    std::lock_guard guard(captureLock_);
    name_ = CaptureFileName(typed);
    nameUsable_ = IsUsableCaptureName(name_);
}

void TReceivePath::OpenCapture()
{
    std::lock_guard guard(captureLock_);
    nameUsable_ = IsUsableCaptureName(name_);
    if (!nameUsable_ || SaveStream.IsOpen())
        return;
    SaveStream.Open(name_);
    stampedLines_.Restart();
}

void TReceivePath::CloseCapture()
{
    std::lock_guard guard(captureLock_);
    SaveStream.Close();
}

bool TReceivePath::CaptureOpen() const
{
    std::lock_guard guard(captureLock_);
    return SaveStream.IsOpen();
}
