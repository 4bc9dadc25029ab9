// The writing thread's blocks of a longer stream, against a pseudo-terminal whose device holds
// the line with XOFF: a block waits past the write time-out and goes out whole before what follows
// it, and Cancel ends it with its report made before Cancel returns.

#include "PortWriter.h"
#include "BackendRules.h"
#include "Pattern.h"
#include "PortMapFixture.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

class PortWriterTest : public ::testing::Test
{
protected:
    PortWriterTest()
    {
        map.pin(1, dev.slavePath());
        // The fastest line gives the shortest write time-out: about a second for the block.
        port.SetBaudRate(br921600);
        port.SetOnOffOutFlowControl(true);
        port.SetUseThread(false);
        EXPECT_TRUE(port.Open());
        dev.send("\x13");
        std::this_thread::sleep_for(50ms);
    }

    std::vector<uint8_t> block(size_t size)
    {
        const std::string bytes = PatternBytes(0, size);
        return { bytes.begin(), bytes.end() };
    }

    PtyDevice dev;
    PortMapFixture map;
    TPort port;
    TPortWriter writer { port, {} };
    std::atomic<int64_t> taken { -1 };
};

TEST_F(PortWriterTest, ABlockWaitsForAHeldLineAndGoesOutWholeBeforeWhatFollows)
{
    writer.SendBlock(block(8192), [&](int64_t n) { taken = n; });
    writer.Send({ 't', 'a', 'i', 'l' });
    // Past the time-out a single write of the block waits for.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(taken, -1);
    dev.send("\x11");
    EXPECT_EQ(dev.receive(8192 + 4), PatternBytes(0, 8192) + "tail");
    EXPECT_TRUE(Eventually([&] { return writer.Idle(); }));
    EXPECT_EQ(taken, 8192);
}

TEST_F(PortWriterTest, CancelEndsAHeldBlockAndItsReportComesFirst)
{
    writer.SendBlock(block(8192), [&](int64_t n) { taken = n; });
    writer.Send({ 'x' });
    std::this_thread::sleep_for(50ms);
    writer.Cancel();
    // Under way it reports that the held line took nothing; a block not begun is never reported.
    const int64_t reported = taken;
    EXPECT_LE(reported, 0);
    EXPECT_TRUE(writer.Idle());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(taken, reported);
    dev.send("\x11");
    EXPECT_EQ(dev.receive(1, 200ms), "");
}

// A discard that comes while a part is being handed over drops it too, and nothing is handed over
// after the drop: a part written behind the drop would reach the device after a gap.
TEST(WriteWithin, NothingIsHandedOverAfterADiscardDroppedWhatWasHanded)
{
    pcomm::DiscardSignal discard;
    std::atomic<int32_t> handed { 0 };
    int32_t handedAtDrop = -1;
    std::thread discarder;
    const int32_t n = pcomm::WriteWithin(-1, discard, std::nullopt, 1000, [&](int32_t) {
        if (!discarder.joinable())
            discarder = std::thread([&] { discard.Raise([&] { return handedAtDrop = handed; }); });
        std::this_thread::sleep_for(50ms);
        handed += 100;
        return 100;
    });
    discarder.join();
    EXPECT_EQ(n, handed);
    EXPECT_EQ(handedAtDrop, n);
}

} // namespace
