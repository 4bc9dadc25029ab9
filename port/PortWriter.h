// A port's writing thread: the caller hands bytes over and returns at once, and a device that
// stops taking data (flow control held, a stuck device, a slow line) holds only this thread.
// Blocks go out in the order given, each through TPort::Write under the port's write time-out.
#pragma once

#include "Port.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

class TPortWriter
{
public:
    // Called on the writing thread; they must only post, never wait for the caller's thread.
    struct Events
    {
        // After each block: the bytes the device took of it.
        std::function<void(int64_t taken)> written;
        // A write found the device gone; what was still queued is dropped.
        std::function<void()> gone;
        // Everything handed over went out (or was dropped).
        std::function<void()> idle;
    };

    TPortWriter(TPort &port, Events events);
    // Drops what is unsent and joins the thread.
    ~TPortWriter();
    TPortWriter(const TPortWriter &) = delete;
    TPortWriter &operator=(const TPortWriter &) = delete;

    // going, if given, is called on the writing thread with the bytes just before they go out
    // (never for bytes that Cancel or a vanished device drops unsent).
    void Send(
        std::vector<uint8_t> bytes, std::function<void(std::span<const uint8_t> bytes)> going = {});
    // One block of a longer stream, such as a file. Unlike Send it waits for a device that pauses
    // (flow control held, a slow reader) until the device took all of it, went away, or Cancel
    // ended it, so that no later block overtakes a part of it. done(taken) is called on the
    // writing thread when the block is over, before Cancel can return; never for a block that
    // Cancel or a vanished device drops unsent.
    void SendBlock(std::vector<uint8_t> bytes, std::function<void(int64_t taken)> done);
    // A break of about ms milliseconds, in turn with the data.
    void SendBreak(int32_t ms);
    // Nothing queued and nothing going out.
    bool Idle() const;
    // Bytes handed over and not yet through the port.
    int64_t Pending() const;
    // Drops what is queued and ends a write under way, discarding what the device has not taken
    // of it. Returns once nothing goes out any more.
    void Cancel();

private:
    struct Job
    {
        std::vector<uint8_t> bytes;
        int32_t breakMs = 0;
        bool whole = false; // SendBlock
        std::function<void(int64_t taken)> done;
        std::function<void(std::span<const uint8_t> bytes)> going;
    };

    void push(Job job);
    void run();
    // After a write of a whole block fell short: false once the port closed, the device went
    // away or a Cancel came since the block began.
    bool keepWaiting(uint64_t cancels, int32_t taken);

    TPort &port_;
    const Events events_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    int64_t pendingBytes_ = 0;
    bool busy_ = false; // a job is going out
    uint64_t cancels_ = 0;
    bool stop_ = false;
    std::thread thread_;
};
