// Frames by pause: the rule on made-up read timings, and the real path on a pseudo-terminal, where
// the pause is measured as the bytes are read.

#include "EventLoop.h"
#include "FrameSplitter.h"
#include "MainForm.h"
#include "OptionRow.h"
#include "PtyWindow.h"
#include "ReceiveView.h"

#include "TestUtil.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = TFrameSplitter::Clock;

// What the splitter decided, as frames.
struct Frame
{
    size_t size;
    int64_t atMs; // the first byte's read time
    bool paused; // ended by a pause, not cut at the longest frame
    bool operator==(const Frame &) const = default;
};

void PrintTo(const Frame &f, std::ostream *out)
{
    *out << '{' << f.size << " bytes at " << f.atMs << (f.paused ? ", paused}" : ", cut}");
}

class Recorder final : public TFrameSplitter::Sink
{
public:
    void Begin(int64_t readAtMs) override
    {
        EXPECT_FALSE(open_) << "a frame began inside another";
        open_ = true;
        frames.push_back({ 0, readAtMs, false });
    }
    void Bytes(std::span<const uint8_t> bytes) override
    {
        ASSERT_TRUE(open_) << "bytes outside a frame";
        frames.back().size += bytes.size();
    }
    void End(bool paused) override
    {
        ASSERT_TRUE(open_) << "a frame ended twice";
        open_ = false;
        frames.back().paused = paused;
    }
    // The frames that are over.
    std::vector<Frame> done() const { return { frames.begin(), frames.end() - (open_ ? 1 : 0) }; }

    std::vector<Frame> frames;

private:
    bool open_ = false;
};

TEST(FrameSplitter, ReadTimingsGiveFrames)
{
    // At time t (ms) a read of n bytes, or with n = 0 nothing read until then.
    struct Step
    {
        int t;
        size_t n;
    };
    struct Row
    {
        const char *name;
        std::vector<Step> steps;
        std::vector<Frame> frames; // over by the last step
        std::optional<int> deadline; // of the frame still under way
    };
    const Row rows[] = {
        { "one read ends at its pause, not before", { { 0, 3 }, { 19, 0 } }, {}, 20 },
        { "one read, then silence", { { 0, 3 }, { 20, 0 } }, { { 3, 0, true } }, {} },
        { "a pause just under the setting joins", { { 0, 2 }, { 19, 2 }, { 38, 0 } }, {}, 39 },
        { "the frame that joined ends after its last read", { { 0, 2 }, { 19, 2 }, { 39, 0 } },
            { { 4, 0, true } }, {} },
        { "a pause of the setting splits", { { 0, 2 }, { 20, 2 } }, { { 2, 0, true } }, 40 },
        { "a pause just over splits", { { 0, 2 }, { 21, 2 }, { 41, 0 } },
            { { 2, 0, true }, { 2, 21, true } }, {} },
        { "chunks read without a pause are one frame",
            { { 0, 1024 }, { 0, 1024 }, { 1, 500 }, { 21, 0 } }, { { 2548, 0, true } }, {} },
        { "a pause exactly at a chunk boundary", { { 0, 1024 }, { 0, 1024 }, { 20, 1024 } },
            { { 2048, 0, true } }, 40 },
        { "a long frame is cut at 4096 bytes",
            { { 0, 1024 }, { 1, 1024 }, { 2, 1024 }, { 3, 1024 }, { 4, 1024 } },
            { { 4096, 0, false } }, 24 },
        { "a read across the cut", { { 0, 4000 }, { 1, 200 }, { 21, 0 } },
            { { 4096, 0, false }, { 104, 1, true } }, {} },
        { "after a cut the next read begins a frame without a pause",
            { { 0, 4096 }, { 5, 10 }, { 25, 0 } }, { { 4096, 0, false }, { 10, 5, true } }, {} },
        { "one read of more than two frames", { { 0, 9000 }, { 30, 0 } },
            { { 4096, 0, false }, { 4096, 0, false }, { 808, 0, true } }, {} },
        { "nothing read is no frame", { { 0, 0 }, { 100, 0 } }, {}, {} },
    };
    const Clock::time_point start = Clock::now();
    const int64_t wallStart = 1'700'000'000'000;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TFrameSplitter splitter(20ms);
        Recorder sink;
        const std::vector<uint8_t> bytes(9000, 0x55);
        for (const Step &step : row.steps) {
            const Clock::time_point at = start + std::chrono::milliseconds(step.t);
            if (step.n > 0)
                splitter.Read(std::span(bytes).first(step.n), at, wallStart + step.t, sink);
            else
                splitter.Quiet(at, sink);
        }
        std::vector<Frame> expected = row.frames;
        for (Frame &f : expected)
            f.atMs += wallStart;
        EXPECT_EQ(sink.done(), expected);
        EXPECT_EQ(splitter.Open(), row.deadline.has_value());
        if (row.deadline)
            EXPECT_EQ(splitter.Deadline(), start + std::chrono::milliseconds(*row.deadline));
        // Ended from outside, whatever the time.
        splitter.Finish(sink);
        EXPECT_FALSE(splitter.Open());
        EXPECT_EQ(sink.frames.size(), expected.size() + (row.deadline ? 1 : 0));
    }
}

// The window over a pseudo-terminal with frames by pause of 100 ms: the device writes in pieces
// with short gaps inside its frames and long ones between them.
class FramesOnAPtyTest : public PtyWindowTest
{
protected:
    static constexpr auto kPause = 100ms;

    FramesOnAPtyTest()
    {
        form->pnlExtras->speFramePause->setValue(int(kPause.count()));
        form->pnlExtras->chbFrames->setChecked(true);
        open();
    }

    // The device sends frames, each in pieces a short gap apart, frames a long gap apart. False
    // when a short gap came out at half the pause or more (a busy machine slept longer than asked):
    // then nothing can be said of what the display shows.
    bool deviceSays(const std::vector<std::vector<std::string>> &frames)
    {
        bool shortGaps = true;
        for (const auto &pieces : frames) {
            auto last = Clock::now();
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (i > 0) {
                    std::this_thread::sleep_for(20ms);
                    shortGaps = shortGaps && Clock::now() - last < kPause / 2;
                }
                dev.send(pieces[i]);
                last = Clock::now();
            }
            // Sleeping is never shorter than asked: a long gap is at least this.
            std::this_thread::sleep_for(2 * kPause + 50ms);
        }
        return shortGaps;
    }
};

TEST_F(FramesOnAPtyTest, APauseOfTwiceTheSettingSplitsAndOneUnderHalfNever)
{
    struct Row
    {
        const char *name;
        bool numbered;
        QString shown;
    };
    const Row rows[] = {
        { "numbered", true, "00000RX:  41 42 43 44\n00001RX:  45 46 47 48 49\n" },
        { "streamed", false, "41 42 43 44 \n45 46 47 48 49 \n" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        form->chbViewFlag->setChecked(row.numbered);
        // A machine busy enough to stretch a 20 ms sleep past 50 ms gets three tries.
        bool measured = false;
        for (int attempt = 0; attempt < 3 && !measured; ++attempt) {
            form->btnClear->click();
            measured = deviceSays({ { "AB", "CD" }, { "EF", "G", "HI" } });
            EXPECT_TRUE(PumpUntil([&] {
                return form->memReceive->ReceivedText().count(u'\n') >= 2;
            })) << form->memReceive->ReceivedText().toStdString();
            Pump(2 * kPause);
        }
        ASSERT_TRUE(measured) << "the machine never kept a 20 ms gap under 50 ms";
        EXPECT_EQ(form->memReceive->ReceivedText(), row.shown);
    }
}

TEST_F(FramesOnAPtyTest, AStampedCaptureHasALinePerFrameAndEveryByteInOrder)
{
    TempDir dir;
    const std::filesystem::path file = dir.path() / "frames.txt";
    form->pnlExtras->chbTimeStamp->setChecked(true);
    form->FileEdit->setText(QString::fromStdString(file.string()));
    form->chbSaveToFile->setChecked(true);
    form->edtSendData->setText("00");
    form->btnSend->click();
    ASSERT_TRUE(form->CaptureFileOpen());
    dev.receive(1);
    bool measured = false;
    for (int attempt = 0; attempt < 3 && !measured; ++attempt) {
        measured = deviceSays({ { "\x01\x02", "\x03" }, { "\x04" }, { "\x05", "\x06" } });
        Pump(2 * kPause);
    }
    ASSERT_TRUE(measured) << "the machine never kept a 20 ms gap under 50 ms";
    form->chbSaveToFile->setChecked(false);
    // "[yyyy-MM-dd]" once, then "[HH:mm:ss.zzz] <bytes>" a frame (of the last try); a dated line
    // again only after midnight.
    const std::string text = ReadFile(file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> frames;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 15 && line[0] == '[' && line[13] == ']')
            frames.push_back(line.substr(15));
    ASSERT_GE(frames.size(), 3u) << text;
    EXPECT_EQ(std::vector(frames.end() - 3, frames.end()),
        (std::vector<std::string> { "01 02 03", "04", "05 06" }))
        << text;
}

} // namespace
