/*
 * Carries bytes from the port into the capture file and the display queue. The port's handlers
 * read, frame and capture under captureLock_, move finished chunks out through takeFrames and
 * release the lock before handOver, whose Push may wait for room; the capture setters and Sent
 * therefore don't wait behind a full queue. Where both locks are held, captureLock_ is taken
 * before the queue's. Sent items go straight into the queue or are parked in sentLater until what
 * precedes them is through. Stale chunks stay queued and are filtered by epoch in Take.
 */
#include "ReceivePath.h"

#include "hex_text.h"

#include <QDateTime>

#include <array>
#include <iterator>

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
        // One call reads at most a buffer's worth: of 3000 waiting bytes it takes 1024. The
        // discarding branch gets the full inQue instead and loops over it.
        const int32_t count = std::min<int32_t>(inQue, 1024);
        if (Clearing || stopped_) {
            discard(port, inQue);
            return;
        }
        std::vector<Chunk> chunks;
        {
            // Held from the read to the capture, so that closing the file never loses a chunk
            // that was read while it was open.
            std::lock_guard guard(captureLock_);
            std::array<uint8_t, 1024> buffer {};
            const int32_t n = port.Read(std::span<uint8_t>(buffer), count);
            const TFrameSplitter::Clock::time_point at = TFrameSplitter::Clock::now();
            received_ += uint64_t(n);
            const int64_t readAtMs = QDateTime::currentMSecsSinceEpoch();
            const std::span<const uint8_t> bytes(buffer.data(), size_t(n));
            // Must come before the new bytes are added: a frame begun in an earlier epoch would
            // otherwise absorb them, and Take would drop them along with it. With frames just
            // turned off, it also puts the old frame into done ahead of this chunk.
            framing_.settle();
            if (framing_.pause) {
                framing_.splitter.Read(bytes, at, readAtMs, framing_);
            } else {
                Chunk chunk;
                chunk.epoch = epoch_;
                chunk.readAtMs = readAtMs;
                chunk.bytes.assign(bytes.begin(), bytes.end());
                capture(chunk.bytes, chunk.readAtMs, false);
                framing_.done.push_back(std::move(chunk));
            }
            chunks = takeFrames(port);
        }
        handOver(port, std::move(chunks));
    } catch (...) {
        // Nothing may escape onto the polling thread.
    }
}

void TReceivePath::Quiet(TPort &port)
{
    try {
        std::vector<Chunk> chunks;
        {
            std::lock_guard guard(captureLock_);
            framing_.settle();
            framing_.splitter.Quiet(TFrameSplitter::Clock::now(), framing_);
            chunks = takeFrames(port);
        }
        handOver(port, std::move(chunks));
    } catch (...) {
    }
}

std::vector<TReceivePath::Chunk> TReceivePath::takeFrames(TPort &port)
{
    if (const auto deadline = framing_.splitter.Deadline())
        port.CallQuietAt(*deadline);
    // Set under the same lock that empties done, so that Sent, running between here and the
    // pushes, parks its item instead of overtaking these chunks.
    framing_.handing = !framing_.done.empty();
    return std::exchange(framing_.done, {});
}

void TReceivePath::handOver(TPort &port, std::vector<Chunk> chunks)
{
    if (chunks.empty())
        return;
    // Runs without captureLock_, as Push may block. Once a push is refused, the remaining chunks
    // are dropped too, so no later chunk follows a gap within this batch.
    for (Chunk &chunk : chunks)
        if (!queue_.Push(std::move(chunk), [&port] { return port.HandlerShouldGiveUp(); }))
            break;
    std::lock_guard guard(captureLock_);
    framing_.handing = false;
    // If a frame is under way again, the parked items stay until its End puts them behind it.
    if (!framing_.splitter.Open())
        for (Chunk &sent : std::exchange(framing_.sentLater, {}))
            queue_.PushNow(std::move(sent));
}

void TReceivePath::Framing::settle()
{
    if (splitter.Open() && (!pause || frame.epoch != path.epoch_))
        splitter.Finish(*this);
}

void TReceivePath::Framing::Begin(int64_t readAtMs)
{
    frame = Chunk {};
    frame.epoch = path.epoch_;
    frame.readAtMs = readAtMs;
}

void TReceivePath::Framing::Bytes(std::span<const uint8_t> bytes)
{
    frame.bytes.insert(frame.bytes.end(), bytes.begin(), bytes.end());
    // Passes the time of the frame's first byte, not of this piece, and writes now, without
    // waiting for the frame to end.
    path.capture(bytes, frame.readAtMs, true);
}

void TReceivePath::Framing::End(bool paused)
{
    frame.paused = paused;
    done.push_back(std::move(frame));
    // Parked items join done right behind the frame, so one hand-over keeps their order.
    std::move(sentLater.begin(), sentLater.end(), std::back_inserter(done));
    sentLater.clear();
    frame = Chunk {};
    path.endCaptureLine();
}

void TReceivePath::PortClosed()
{
    std::vector<Chunk> chunks;
    {
        std::lock_guard guard(captureLock_);
        framing_.splitter.Finish(framing_);
        chunks = std::exchange(framing_.done, {});
    }
    // The calling thread is the one that empties the queue, so waiting for room in Push could
    // never succeed here.
    for (Chunk &chunk : chunks)
        queue_.PushNow(std::move(chunk));
}

void TReceivePath::SetFrames(std::optional<std::chrono::milliseconds> pause)
{
    std::lock_guard guard(captureLock_);
    framing_.pause = pause;
    if (pause)
        framing_.splitter.SetPause(*pause);
}

void TReceivePath::discard(TPort &port, int32_t inQue)
{
    std::array<uint8_t, 1024> buffer {};
    // For 2500 bytes it reads 1024, 1024 and 452. A read that yields nothing ends the loop, which
    // would otherwise spin.
    for (int32_t left = inQue; left > 0;) {
        const int32_t n = port.Read(std::span<uint8_t>(buffer), std::min<int32_t>(left, 1024));
        if (n <= 0)
            break;
        received_ += uint64_t(n);
        left -= n;
    }
    // No chunk is queued for dropped bytes, so the changed count needs its own wake-up.
    queue_.Nudge();
}

void TReceivePath::DeviceGone(TPort &port)
{
    try {
        std::vector<Chunk> chunks;
        {
            // What came before the device went is over.
            std::lock_guard guard(captureLock_);
            framing_.splitter.Finish(framing_);
            chunks = takeFrames(port);
        }
        // The marker goes last, behind the frame just finished. Its epoch stays 0, which is why
        // Take exempts it from the epoch filter.
        Chunk marker;
        marker.deviceGone = true;
        chunks.push_back(std::move(marker));
        handOver(port, std::move(chunks));
    } catch (...) {
    }
}

// Callers hold captureLock_. With stamping on, a frame read as 31 32 and then 33 begins a stamped
// line with "31 32", continues it with " 33", and gets its LF from endCaptureLine. Without
// stamping, hex pieces each end in a space, which separates them from the next.
void TReceivePath::capture(std::span<const uint8_t> bytes, int64_t readAtMs, bool inFrame)
{
    if (!mode_.enabled || !SaveStream.IsOpen() || !nameUsable_)
        return;
    // A chunk that does not go in is lost from the file only; nothing is shown.
    const bool stamped = mode_.stamped && mode_.hexDisplay && !mode_.binary;
    if (!stamped)
        stampedLines_.Restart();
    const bool continues = stamped && inFrame && lineOpen_;
    lineOpen_ = false;
    if (mode_.binary || !mode_.hexDisplay) {
        SaveStream.Append(bytes);
        return;
    }
    std::string hex;
    if (continues)
        hex = ' ' + BytesToHexText(bytes);
    else if (stamped && inFrame)
        hex = stampedLines_.Begin(bytes, readAtMs, SaveStream.AtLineStart());
    else if (stamped)
        hex = stampedLines_.Line(bytes, readAtMs, SaveStream.AtLineStart());
    else
        hex = BytesToHexText(bytes) + ' ';
    const bool written
        = SaveStream.Append({ reinterpret_cast<const uint8_t *>(hex.data()), hex.size() });
    // A line that did not go in may have carried the date; a frame's line that went in stays
    // open for the rest of the frame, and one whose piece did not go in goes on all the same.
    if (!written && !continues)
        stampedLines_.Restart();
    lineOpen_ = stamped && inFrame && (written || continues);
}

void TReceivePath::endCaptureLine()
{
    // The flag is cleared whether or not the file is open, so a line closed by CloseCapture gets
    // no second LF when its frame ends later.
    if (std::exchange(lineOpen_, false) && SaveStream.IsOpen())
        SaveStream.Append({ reinterpret_cast<const uint8_t *>("\n"), 1 });
}

void TReceivePath::Sent(std::vector<uint8_t> bytes, int64_t atMs, std::string note)
{
    Chunk chunk;
    chunk.bytes = std::move(bytes);
    chunk.note = std::move(note);
    chunk.epoch = epoch_;
    chunk.readAtMs = atMs;
    chunk.sent = true;
    std::lock_guard guard(captureLock_);
    // An open frame began before these bytes went out, and chunks being handed over were read
    // before; queued directly, the item would appear ahead of them.
    if (framing_.splitter.Open() || framing_.handing)
        framing_.sentLater.push_back(std::move(chunk));
    else
        queue_.PushNow(std::move(chunk));
}

void TReceivePath::SetDisplayStopped(bool stopped)
{
    // Only the change from running to stopped starts an epoch. Repeating the call or resuming
    // leaves it alone, so chunks of the current epoch stay valid.
    if (stopped_.exchange(stopped) != stopped && stopped)
        epoch_ += 1;
}

void TReceivePath::SetClearing(bool clearing)
{
    Clearing = clearing;
    // Raised after the flag drops: a chunk read in between still carries the old epoch and is not
    // shown.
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
        // With the epoch at 5, chunks of epoch 4 go, while those of 5 and a device-gone marker
        // remain.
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
    // Looked at again because the path may have become a folder since the name was typed. If Open
    // throws, the line state below is left as it was.
    nameUsable_ = IsUsableCaptureName(name_);
    if (!nameUsable_ || SaveStream.IsOpen())
        return;
    SaveStream.Open(name_);
    stampedLines_.Restart();
    lineOpen_ = false;
}

void TReceivePath::CloseCapture()
{
    std::lock_guard guard(captureLock_);
    // Has to precede Close, since the LF is written only while the file is open.
    endCaptureLine();
    SaveStream.Close();
}

bool TReceivePath::CaptureOpen() const
{
    std::lock_guard guard(captureLock_);
    return SaveStream.IsOpen();
}
