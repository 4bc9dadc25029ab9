// The hand-over of received chunks between threads, without a window.

#include "ReceiveQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Item = TReceiveQueue::Item;

// `size` sets how much of a queue's byte bound the chunk takes up; the `false` marks it as data,
// not as the notice that the device went away.
Item chunk(uint8_t value, size_t size = 1)
{
    return { std::vector<uint8_t>(size, value), false };
}

TEST(ReceiveQueue, KeepsOrderAndWakesAnIdleConsumerOnly)
{
    std::atomic<int> wakes { 0 };
    // The consumer counts as idle from the start, so the first push wakes it and the next two add
    // no wake.
    TReceiveQueue queue(1024, [&] { ++wakes; });
    auto never = [] { return false; };
    ASSERT_TRUE(queue.Push(chunk(1), never));
    ASSERT_TRUE(queue.Push(chunk(2), never));
    // The device-gone notice carries no bytes, yet must keep its place behind the chunks pushed
    // before it.
    ASSERT_TRUE(queue.Push({ {}, true }, never));
    EXPECT_EQ(wakes, 1);
    auto items = queue.TakeAll();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].bytes[0], 1);
    EXPECT_EQ(items[1].bytes[0], 2);
    EXPECT_TRUE(items[2].deviceGone);
    // Still awake: it comes back for more by itself.
    ASSERT_TRUE(queue.Push(chunk(3), never));
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(queue.TakeAll().size(), 1u);
    // A take that finds nothing puts it to rest; the next chunk wakes it.
    EXPECT_TRUE(queue.TakeAll().empty());
    ASSERT_TRUE(queue.Push(chunk(4), never));
    EXPECT_EQ(wakes, 2);
}

TEST(ReceiveQueue, AFullQueueHoldsTheProducerUntilTaken)
{
    TReceiveQueue queue(100, [] {});
    std::atomic<int> pushed { 0 };
    std::thread producer([&] {
        for (uint8_t i = 0; i < 10; ++i) {
            // A push goes in while the bytes held are below the bound, even if it overshoots: 0
            // and 60 are below 100, 120 is not.
            queue.Push(chunk(i, 60), [] { return false; });
            ++pushed;
        }
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pushed, 2); // 60 bytes fit, the second reaches the bound, the third waits
    std::vector<uint8_t> order;
    // Taking has to go on until all ten have come, or the producer would stay blocked and the join
    // would hang.
    while (order.size() < 10) {
        for (auto &item : queue.TakeAll())
            order.push_back(item.bytes[0]);
        std::this_thread::sleep_for(1ms);
    }
    producer.join();
    for (uint8_t i = 0; i < 10; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(ReceiveQueue, CloseAndGiveUpReleaseAWaitingProducer)
{
    for (bool byClose : { true, false }) {
        TReceiveQueue queue(10, [] {});
        std::atomic<bool> giveUp { false };
        // Ten bytes fill the bound of 10, so the next push has to wait.
        queue.Push(chunk(0, 10), [] { return false; });
        std::atomic<int> result { -1 };
        // -1 means the push has not returned; a refused push stores false, which reads as 0.
        std::thread producer([&] { result = queue.Push(chunk(1), [&] { return giveUp.load(); }); });
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(result, -1);
        if (byClose)
            queue.Close();
        else
            giveUp = true;
        // Setting `giveUp` signals nothing to the queue, so this join returns only if the waiting
        // push asks its callback again.
        producer.join();
        EXPECT_EQ(result, 0);
    }
    TReceiveQueue closed(10, [] { ADD_FAILURE() << "woken after Close"; });
    closed.Close();
    EXPECT_FALSE(closed.Push(chunk(1), [] { return false; }));
    EXPECT_TRUE(closed.TakeAll().empty());
}

} // namespace
