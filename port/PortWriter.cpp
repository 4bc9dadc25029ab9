#include "PortWriter.h"

#include <pthread.h>

TPortWriter::TPortWriter(TPort &port, Events events)
    : port_(port)
    , events_(std::move(events))
    , thread_(&TPortWriter::run, this)
{
}

TPortWriter::~TPortWriter()
{
    Cancel();
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TPortWriter::Send(
    std::vector<uint8_t> bytes, std::function<void(std::span<const uint8_t> bytes)> going)
{
    push({ std::move(bytes), 0, false, {}, std::move(going) });
}

void TPortWriter::SendBlock(std::vector<uint8_t> bytes, std::function<void(int64_t taken)> done)
{
    push({ std::move(bytes), 0, true, std::move(done) });
}

void TPortWriter::SendBreak(int32_t ms)
{
    push({ {}, ms });
}

void TPortWriter::push(Job job)
{
    {
        std::lock_guard guard(lock_);
        pendingBytes_ += int64_t(job.bytes.size());
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

bool TPortWriter::Idle() const
{
    std::lock_guard guard(lock_);
    return jobs_.empty() && !busy_;
}

int64_t TPortWriter::Pending() const
{
    std::lock_guard guard(lock_);
    return pendingBytes_;
}

void TPortWriter::Cancel()
{
    std::unique_lock guard(lock_);
    cancels_ += 1;
    jobs_.clear();
    changed_.notify_all();
    // A write under way waits for the device; discarding the unsent data ends it. A write that
    // began just after the discard is ended by the next one.
    while (busy_) {
        guard.unlock();
        if (port_.Opened())
            sio_flush(port_.PortNo(), SIO_FLUSH_TX);
        guard.lock();
        changed_.wait_for(guard, std::chrono::milliseconds(5), [&] { return !busy_; });
    }
    pendingBytes_ = 0;
}

void TPortWriter::run()
{
    pthread_setname_np(pthread_self(), "port-write");
    TPort::LeaveLastResultAlone();
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return stop_ || !jobs_.empty(); });
        if (stop_)
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        const uint64_t cancels = cancels_;
        busy_ = true;
        guard.unlock();

        int32_t taken = 0;
        if (job.breakMs > 0) {
            if (port_.Opened())
                pcomm::SendBreak(port_.PortNo(), job.breakMs);
        } else if (!job.bytes.empty()) {
            if (job.going)
                job.going(job.bytes);
            // A block larger than one write can pass goes out in parts.
            for (size_t done = 0; done < job.bytes.size();) {
                const size_t part = std::min<size_t>(job.bytes.size() - done, INT32_MAX);
                const int32_t n = port_.Write(job.bytes.data() + done, int32_t(part));
                done += size_t(n);
                taken += n;
                if (size_t(n) < part && !(job.whole && keepWaiting(cancels, n)))
                    break;
            }
        } else {
            // An empty block is a write of nothing, as the library is asked for it.
            port_.Write(job.bytes.data(), 0);
        }
        const bool gone = port_.DeviceGone();
        // While the job still counts as under way, so that Cancel returns only after it.
        if (job.done)
            job.done(taken);

        guard.lock();
        busy_ = false;
        pendingBytes_ = std::max<int64_t>(0, pendingBytes_ - int64_t(job.bytes.size()));
        const bool cancelled = cancels != cancels_;
        if (gone && !cancelled) {
            jobs_.clear();
            pendingBytes_ = 0;
        }
        const bool idle = jobs_.empty();
        changed_.notify_all();
        guard.unlock();
        if (events_.written && job.breakMs == 0)
            events_.written(taken);
        if (gone && !cancelled && events_.gone)
            events_.gone();
        if (idle && events_.idle)
            events_.idle();
        guard.lock();
    }
}

bool TPortWriter::keepWaiting(uint64_t cancels, int32_t taken)
{
    if (!port_.Opened() || port_.DeviceGone())
        return false;
    std::unique_lock guard(lock_);
    // A device that took nothing at all gets a pause rather than a busy loop.
    if (taken == 0)
        changed_.wait_for(
            guard, std::chrono::milliseconds(10), [&] { return stop_ || cancels != cancels_; });
    return !stop_ && cancels == cancels_;
}
