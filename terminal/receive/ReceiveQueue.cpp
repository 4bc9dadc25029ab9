/*
 * A byte-bounded queue under one mutex, where woken_ limits wake-ups to one until the consumer
 * finds nothing left. Push waits on room_, which TakeAll and Close signal.
 */
#include "ReceiveQueue.h"

#include <chrono>

TReceiveQueue::TReceiveQueue(size_t limitBytes, std::function<void()> wake)
    : limit_(limitBytes)
    , wake_(std::move(wake))
{
}

bool TReceiveQueue::Push(Item item, const std::function<bool()> &giveUp)
{
    std::unique_lock guard(lock_);
    // The limit is checked before adding, so the total may pass it: with a limit of 4096 and 4095
    // queued, 1024 more still go in. giveUp runs with lock_ held and must not call into this
    // queue.
    while (!closed_ && bytes_ >= limit_) {
        if (giveUp())
            return false;
        room_.wait_for(guard, std::chrono::milliseconds(10));
    }
    if (closed_)
        return false;
    append(std::move(item));
    return true;
}

void TReceiveQueue::PushNow(Item item)
{
    std::lock_guard guard(lock_);
    if (!closed_)
        append(std::move(item));
}

void TReceiveQueue::append(Item &&item)
{
    bytes_ += item.bytes.size();
    items_.push_back(std::move(item));
    // Posted under the lock, so that Close() returning means no post is under way any more.
    if (!woken_) {
        woken_ = true;
        wake_();
    }
}

std::deque<TReceiveQueue::Item> TReceiveQueue::TakeAll()
{
    std::deque<Item> taken;
    {
        std::lock_guard guard(lock_);
        taken.swap(items_);
        bytes_ = 0;
        // A take that found items leaves woken_ set, so the consumer has to come back by itself.
        if (taken.empty())
            woken_ = false;
    }
    room_.notify_all();
    return taken;
}

void TReceiveQueue::Nudge()
{
    std::lock_guard guard(lock_);
    if (!closed_ && !woken_) {
        woken_ = true;
        wake_();
    }
}

void TReceiveQueue::Close()
{
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        items_.clear();
        bytes_ = 0;
    }
    room_.notify_all();
}
