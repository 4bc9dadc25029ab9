// Time stamps of received data: the format; numbered lines and the hex capture stamped with the
// time a chunk was read, not the time it was shown; streams and raw captures never stamped.

#include "TimeStamp.h"
#include "BackendScope.h"
#include "EventLoop.h"
#include "OptionRow.h"
#include "PCommFake.h"
#include "PtyWindow.h"
#include "ReceiveArea.h"
#include "ReceiveDisplay.h"
#include "ReceivePath.h"

#include "TestUtil.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

int64_t at(QTime time)
{
    // A day without a change of clocks anywhere.
    return QDateTime(QDate(2026, 7, 15), time).toMSecsSinceEpoch();
}

std::span<const uint8_t> bytes(std::string_view text)
{
    return { reinterpret_cast<const uint8_t *>(text.data()), text.size() };
}

TEST(TimeStamp, LocalTimeOfDayToTheMillisecond)
{
    const std::pair<QTime, const char *> rows[] = {
        { QTime(0, 0), "[00:00:00.000]" },
        { QTime(9, 5, 7, 7), "[09:05:07.007]" },
        { QTime(10, 16, 3, 123), "[10:16:03.123]" },
        { QTime(23, 59, 59, 999), "[23:59:59.999]" },
    };
    for (auto [time, stamp] : rows)
        EXPECT_EQ(TimeStamp(at(time)), stamp);
}

TEST(TimeStamp, NumberedLinesCarryTheReadTimeAndStreamsNever)
{
    struct Row
    {
        TReceiveDisplay::Options options; // hex, numbered, autoClear, stamped
        QString shown;
    };
    const Row rows[] = {
        { { true, true, false, true }, "[10:16:03.123] 00000RX:  41 42\n" },
        { { false, true, false, true }, "[10:16:03.123] 00000RX:  AB\n" },
        { { true, true, false, false }, "00000RX:  41 42\n" },
        { { true, false, false, true }, "41 42 " },
        { { false, false, false, true }, "AB" },
    };
    for (const Row &row : rows) {
        TReceiveArea area;
        TReceiveDisplay display(area);
        // Read long before it is shown.
        display.Show(bytes("AB"), at(QTime(10, 16, 3, 123)), row.options);
        EXPECT_EQ(area.ReceivedText(), row.shown);
    }
}

TEST(TimeStamp, AStampedHexCaptureHasALinePerChunkAndRawCapturesNone)
{
    auto fake = std::make_shared<pcomm::RecordingBackend>();
    BackendScope scope(fake);
    TPort port;
    port.SetUseThread(false);
    ASSERT_TRUE(port.Open());
    TempDir dir;
    const std::filesystem::path file = dir.path() / "capture.txt";
    TReceivePath path(1 << 20, [] {});
    path.SetCaptureName(QString::fromStdString(file.string()));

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
        for (std::string chunk : { "12", "3" }) {
            fake->Feed(chunk);
            path.ReceiveData(port, int32_t(chunk.size()));
        }
        path.CloseCapture();
        const auto chunks = path.Take();
        ASSERT_EQ(chunks.size(), 2u);
        std::string expected;
        if (row.stampedLines) {
            expected = TimeStamp(chunks[0].readAtMs).toStdString() + " 31 32\n"
                + TimeStamp(chunks[1].readAtMs).toStdString() + " 33\n";
        } else {
            expected = row.mode.binary || !row.mode.hexDisplay ? "123" : "31 32 33 ";
        }
        EXPECT_EQ(ReadFile(file), expected)
            << "binary " << row.mode.binary << ", hex " << row.mode.hexDisplay << ", stamped "
            << row.mode.stamped;
    }
}

class StampedWindowTest : public PtyWindowTest
{
};

TEST_F(StampedWindowTest, AChunkShownLateKeepsTheTimeItWasRead)
{
    open();
    TempDir dir;
    const std::filesystem::path file = dir.path() / "capture.txt";
    form->chbViewFlag->setChecked(true);
    form->pnlExtras->chbTimeStamp->setChecked(true);
    form->FileEdit->setText(QString::fromStdString(file.string()));
    form->chbSaveToFile->setChecked(true);
    form->edtSendData->setText("00");
    form->btnSend->click();
    ASSERT_EQ(dev.receive(1), std::string(1, '\0'));

    const QString before = TimeStamp(QDateTime::currentMSecsSinceEpoch());
    dev.send("A");
    // Read and captured on the polling thread; the window has not run since.
    ASSERT_TRUE(Eventually([&] { return !ReadFile(file).empty(); }));
    const QString after = TimeStamp(QDateTime::currentMSecsSinceEpoch());
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(PumpUntil([&] { return !form->memReceive->ReceivedText().isEmpty(); }));

    const QString captured = QString::fromStdString(ReadFile(file));
    const QString stamp = captured.left(before.size());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(captured, stamp + " 41\n");
    EXPECT_EQ(form->memReceive->ReceivedText(), stamp + " 00000RX:  41\n");
}

} // namespace
