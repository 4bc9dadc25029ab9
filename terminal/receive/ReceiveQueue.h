// Hands received chunks from a polling thread to the GUI thread: in arrival order, none lost or
// doubled, and bounded. When the GUI falls behind, the polling thread waits for room (the data
// then waits in the driver) instead of queueing without end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TReceiveQueue
{
public:
    struct Item
    {
        std::vector<uint8_t> bytes;
        bool deviceGone = false; // the device went away after the chunks before this one
        uint64_t epoch = 0; // the display's epoch when the chunk was read
        // When the chunk was read, in milliseconds since the Unix epoch; for a frame by pause,
        // when its first byte was read.
        int64_t readAtMs = 0;
        bool paused = false; // a frame after which the device paused
        // Bytes that went out, shown among those received ("显示发送"); readAtMs is when the
        // writer began writing them.
        bool sent = false;
        // Of a sent item without bytes: a line saying what went out (a file transfer began or
        // ended), UTF-8.
        std::string note;
    };

    // wake is called, on the pushing thread, when an item arrives while the consumer is idle; it
    // must only post, never wait for the consumer. A woken consumer stays awake, and is not woken
    // again, until a TakeAll finds nothing: while data flows it comes back for more at a pace of
    // its own instead of being woken for every chunk.
    TReceiveQueue(size_t limitBytes, std::function<void()> wake);

    // Appends the item, waiting while the queue holds limitBytes or more. Gives up when the
    // queue is closed or giveUp() turns true (looked at every 10 ms); false when dropped.
    bool Push(Item item, const std::function<bool()> &giveUp);
    // Appends the item at once, however full the queue: for the window's own thread, which never
    // waits, and its few small items.
    void PushNow(Item item);
    // Everything queued, oldest first. Nothing queued makes the consumer idle again.
    std::deque<Item> TakeAll();
    // Wakes an idle consumer as an arriving item would, for news it finds elsewhere (a count).
    void Nudge();
    // Wakes a waiting producer; everything pushed from now on is dropped and wake is not called
    // again.
    void Close();

private:
    // Under the lock.
    void append(Item &&item);

    std::mutex lock_;
    std::condition_variable room_;
    std::deque<Item> items_;
    size_t bytes_ = 0;
    const size_t limit_;
    bool woken_ = false;
    bool closed_ = false;
    std::function<void()> wake_;
};
