// The receive path without a window: what is read is captured at once, with time stamps on lines
// dated by a line of their own if asked, stop and clear drop what was read before them from the
// display only, every byte read is counted, and frames by pause go over whole.

#include "ReceivePath.h"
#include "BackendScope.h"
#include "PCommFake.h"
#include "PtyDevice.h"
#include "TimeStamp.h"

#include "TestUtil.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The line that dates the stamped lines after it.
std::string dateLine(int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).date().toString(u"[yyyy-MM-dd]\n").toStdString();
}

class ReceivePathTest : public ::testing::Test
{
protected:
    ReceivePathTest()
    {
        port.SetUseThread(false);
        EXPECT_TRUE(port.Open());
        path.SetCaptureName(QString::fromStdString(file.string()));
    }

    // What the polling thread does when bytes wait.
    void arrive(const std::string &bytes)
    {
        fake->Feed(bytes);
        path.ReceiveData(port, int32_t(bytes.size()));
    }

    std::string shown()
    {
        std::string text;
        for (const auto &chunk : path.Take())
            text.append(chunk.bytes.begin(), chunk.bytes.end());
        return text;
    }

    std::shared_ptr<pcomm::RecordingBackend> fake = std::make_shared<pcomm::RecordingBackend>();
    BackendScope scope { fake };
    TPort port;
    TempDir dir;
    fs::path file = dir.path() / "capture.txt";
    TReceivePath path { 1 << 20, [] {} };
};

TEST_F(ReceivePathTest, CapturesAChunkWhenItIsReadNotWhenItIsShown)
{
    path.SetCaptureMode({ true, false, true });
    path.OpenCapture();
    arrive("\x31\x32");
    arrive("\x33");
    EXPECT_EQ(ReadFile(file), "31 32 33 ");
    // Closing the file does not lose what was read: it went in at once.
    path.CloseCapture();
    EXPECT_EQ(shown(), "123");
    arrive("4");
    EXPECT_EQ(ReadFile(file), "31 32 33 ");

    // Raw bytes whatever the display with binary capture; raw bytes under a text display too.
    for (const TReceivePath::CaptureMode mode : { TReceivePath::CaptureMode { true, true, true },
             TReceivePath::CaptureMode { true, false, false } }) {
        fs::remove(file);
        path.SetCaptureMode(mode);
        path.OpenCapture();
        arrive(std::string("A\0B", 3));
        path.CloseCapture();
        EXPECT_EQ(ReadFile(file), std::string("A\0B", 3));
    }
}

TEST_F(ReceivePathTest, NothingIsCapturedWhileCaptureIsOffOrTheNameUnusable)
{
    path.SetCaptureMode({ false, true, true });
    path.OpenCapture();
    arrive("off");
    path.SetCaptureMode({ true, true, true });
    path.SetCaptureName("   ");
    arrive("unusable");
    path.SetCaptureName(QString::fromStdString(file.string()));
    arrive("on");
    EXPECT_EQ(ReadFile(file), "on");
}

TEST_F(ReceivePathTest, StopAndClearDropWhatWasReadBeforeTheClick)
{
    path.SetCaptureMode({ true, true, true });
    path.OpenCapture();
    arrive("before stop");
    path.SetDisplayStopped(true);
    // While stopped, arriving data is discarded: neither shown nor captured.
    arrive("while stopped");
    EXPECT_EQ(port.InQueue(), 0);
    path.SetDisplayStopped(false);
    arrive("after");
    EXPECT_EQ(shown(), "after");

    arrive("before clear");
    path.SetClearing(true);
    arrive("while clearing");
    path.SetClearing(false);
    arrive("then");
    EXPECT_EQ(shown(), "then");
    EXPECT_EQ(ReadFile(file), "before stopafterbefore clearthen");
}

TEST_F(ReceivePathTest, EveryByteReadIsCountedShownOrNot)
{
    arrive("12345");
    path.SetDisplayStopped(true);
    // More than one read's worth waits: all of it goes, all of it counts.
    arrive(std::string(3000, 'x'));
    EXPECT_EQ(port.InQueue(), 0);
    EXPECT_EQ(path.ReceivedBytes(), 3005u);
    path.SetDisplayStopped(false);
    path.SetClearing(true);
    arrive("cleared");
    path.SetClearing(false);
    EXPECT_EQ(path.ReceivedBytes(), 3012u);
    EXPECT_EQ(shown(), "");
    path.ResetReceivedBytes();
    arrive("ab");
    EXPECT_EQ(path.ReceivedBytes(), 2u);
}

TEST_F(ReceivePathTest, AVanishedDeviceIsHandedOverAfterTheChunksBeforeIt)
{
    arrive("last");
    path.SetDisplayStopped(true);
    path.DeviceGone(port);
    auto chunks = path.Take();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_TRUE(chunks[0].deviceGone);
}

TEST_F(ReceivePathTest, AChunkCarriesTheTimeItWasRead)
{
    const int64_t before = QDateTime::currentMSecsSinceEpoch();
    arrive("t");
    const int64_t after = QDateTime::currentMSecsSinceEpoch();
    auto chunks = path.Take();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_GE(chunks[0].readAtMs, before);
    EXPECT_LE(chunks[0].readAtMs, after);
}

TEST_F(ReceivePathTest, AStampedHexCaptureHasALinePerChunkAndRawCapturesNone)
{

    struct Row
    {
        TReceivePath::CaptureMode mode; // enabled, binary, hexDisplay, stamped
        bool stampedLines;
    };
    const Row rows[] = {
        { { true, false, true, true }, true },
        { { true, false, true, false }, false },
        { { true, true, true, true }, false },
        { { true, false, false, true }, false },
    };
    for (const Row &row : rows) {
        std::filesystem::remove(file);
        path.SetCaptureMode(row.mode);
        path.OpenCapture();
        arrive("12");
        arrive("3");
        path.CloseCapture();
        const auto chunks = path.Take();
        ASSERT_EQ(chunks.size(), 2u);
        std::string expected;
        if (row.stampedLines) {
            expected = dateLine(chunks[0].readAtMs) + TimeStamp(chunks[0].readAtMs).toStdString()
                + " 31 32\n";
            if (dateLine(chunks[1].readAtMs) != dateLine(chunks[0].readAtMs))
                expected += dateLine(chunks[1].readAtMs);
            expected += TimeStamp(chunks[1].readAtMs).toStdString() + " 33\n";
        } else {
            expected = row.mode.binary || !row.mode.hexDisplay ? "123" : "31 32 33 ";
        }
        EXPECT_EQ(ReadFile(file), expected)
            << "binary " << row.mode.binary << ", hex " << row.mode.hexDisplay << ", stamped "
            << row.mode.stamped;
    }
}

TEST_F(ReceivePathTest, AStampedHexCaptureBeginsItsLinesOnALineOfTheirOwn)
{
    // What an earlier capture left, without stamps.
    std::ofstream(file) << "30 ";
    path.SetCaptureMode({ true, false, true, true });
    path.OpenCapture();
    arrive("1");
    path.SetCaptureMode({ true, false, true, false });
    arrive("2");
    path.SetCaptureMode({ true, false, true, true });
    arrive("3");
    path.CloseCapture();
    const auto chunks = path.Take();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(ReadFile(file),
        "30 \n" + dateLine(chunks[0].readAtMs) + TimeStamp(chunks[0].readAtMs).toStdString()
            + " 31\n32 \n" + dateLine(chunks[2].readAtMs)
            + TimeStamp(chunks[2].readAtMs).toStdString() + " 33\n");
}

TEST_F(ReceivePathTest, AFrameGoesOverWholeWhileItsBytesAreCapturedAsTheyAreRead)
{
    using namespace std::chrono_literals;
    path.SetCaptureMode({ true, false, true, true });
    path.OpenCapture();
    // A pause no test can reach: whatever the machine, these reads are one frame.
    path.SetFrames(1000ms);
    arrive("12");
    arrive("3");
    path.Quiet(port);
    EXPECT_TRUE(path.Take().empty());
    const std::string begun = ReadFile(file);
    EXPECT_EQ(begun.substr(begun.size() - 9), " 31 32 33") << begun;

    // Silence of the pause ends it: one chunk, stamped with its first read, after which the
    // device paused; its line in the file ends.
    path.SetFrames(1ms);
    std::this_thread::sleep_for(5ms);
    path.Quiet(port);
    auto chunks = path.Take();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(std::string(chunks[0].bytes.begin(), chunks[0].bytes.end()), "123");
    EXPECT_TRUE(chunks[0].paused);
    const std::string stamp = TimeStamp(chunks[0].readAtMs).toStdString();
    EXPECT_EQ(ReadFile(file), dateLine(chunks[0].readAtMs) + stamp + " 31 32 33\n");

    // A frame under way when the device goes is over before the device is reported gone.
    path.SetFrames(1000ms);
    arrive("4");
    path.DeviceGone(port);
    chunks = path.Take();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].bytes, std::vector<uint8_t> { '4' });
    EXPECT_TRUE(chunks[1].deviceGone);

    // Bytes read before a clear never show after it; those after it are a frame of their own.
    arrive("5");
    path.SetClearing(true);
    path.SetClearing(false);
    arrive("6");
    // Closing the file mid-frame ends its line there.
    path.CloseCapture();
    EXPECT_EQ(ReadFile(file).back(), '\n');
    path.SetFrames(std::nullopt);
    path.Quiet(port);
    chunks = path.Take();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].bytes, std::vector<uint8_t> { '6' });

    // Turned off, each read goes over as it comes, as before.
    arrive("78");
    chunks = path.Take();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_FALSE(chunks[0].paused);
}

TEST_F(ReceivePathTest, WhatWentOutFollowsEveryChunkReadBeforeItAndAFrameUnderWay)
{
    using namespace std::chrono_literals;
    const auto order = [&] {
        std::string text;
        for (const auto &chunk : path.Take())
            text += (chunk.sent ? " TX:" : " RX:") + chunk.note
                + std::string(chunk.bytes.begin(), chunk.bytes.end());
        return text;
    };
    arrive("1");
    path.Sent({ 'a' }, 1);
    arrive("2");
    EXPECT_EQ(order(), " RX:1 TX:a RX:2");

    // A reply that goes out while the device's frame is still coming follows that frame, which
    // began before it, and comes before the next frame.
    path.SetFrames(1000ms);
    arrive("3");
    path.Sent({ 'b' }, 2);
    path.Sent({}, 3, "note");
    arrive("4");
    EXPECT_EQ(order(), "");
    path.SetFrames(1ms);
    std::this_thread::sleep_for(5ms);
    path.Quiet(port);
    arrive("5");
    path.SetFrames(std::nullopt);
    path.Quiet(port);
    EXPECT_EQ(order(), " RX:34 TX:b TX:note RX:5");

    // A close ends the frame under way, with what went out after it began.
    path.SetFrames(1000ms);
    arrive("6");
    path.Sent({}, 4, "closed");
    EXPECT_EQ(order(), "");
    path.PortClosed();
    EXPECT_EQ(order(), " RX:6 TX:closed");
}

} // namespace
