// Time stamps of received data: the format; numbered lines and the hex capture stamped with the
// time a chunk was read, not the time it was shown; the lines of a capture dated at its start and
// on each new day; streams never stamped.

#include "TimeStamp.h"
#include "EventLoop.h"
#include "OptionRow.h"
#include "PtyWindow.h"
#include "ReceiveDisplay.h"
#include "ReceiveView.h"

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

// The local time a capture's date line and the stamped line after it tell, in milliseconds since
// the Unix epoch; -1 when they are not such lines.
int64_t datedStamp(const QString &dateLine, const QString &stampedLine)
{
    const QDate date = QDate::fromString(dateLine, u"[yyyy-MM-dd]");
    const QTime time = QTime::fromString(stampedLine.left(14), u"[HH:mm:ss.zzz]");
    return date.isValid() && time.isValid() ? QDateTime(date, time).toMSecsSinceEpoch() : -1;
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
        TReceiveView area;
        TReceiveDisplay display(area);
        // Read long before it is shown.
        display.Show(bytes("AB"), at(QTime(10, 16, 3, 123)), row.options);
        EXPECT_EQ(area.ReceivedText(), row.shown);
    }
}

TEST(TimeStamp, AStampedCaptureIsDatedAtItsStartAndOnEveryNewDayOnALineOfItsOwn)
{
    const int64_t lastOfTheDay = at(QTime(23, 59, 59, 999));
    TStampedHexLines lines;
    std::string night = lines.Line(bytes("A"), at(QTime(23, 59, 59, 998)), true);
    night += lines.Line(bytes("B"), lastOfTheDay, true);
    night += lines.Line(bytes("C"), lastOfTheDay + 1, true);
    night += lines.Line(bytes("D"), lastOfTheDay + 2, true);
    EXPECT_EQ(night,
        "[2026-07-15]\n[23:59:59.998] 41\n[23:59:59.999] 42\n"
        "[2026-07-16]\n[00:00:00.000] 43\n[00:00:00.001] 44\n");

    // After something else went in, the next stamped line is dated again, and a line left open
    // by it is ended first.
    lines.Restart();
    EXPECT_EQ(
        lines.Line(bytes("E"), lastOfTheDay + 3, false), "\n[2026-07-16]\n[00:00:00.002] 45\n");
    // A clock put back a day dates the lines after it too.
    EXPECT_EQ(lines.Line(bytes("F"), lastOfTheDay, true), "[2026-07-15]\n[23:59:59.999] 46\n");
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

    const int64_t before = QDateTime::currentMSecsSinceEpoch();
    dev.send("A");
    // Read and captured on the polling thread; the window has not run since.
    ASSERT_TRUE(Eventually([&] { return !ReadFile(file).empty(); }));
    const int64_t after = QDateTime::currentMSecsSinceEpoch();
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(PumpUntil([&] { return !form->memReceive->ReceivedText().isEmpty(); }));

    // Dated by the line before it, the stamp lies between the two readings of the clock, even
    // when midnight falls between them.
    const QStringList captured = QString::fromStdString(ReadFile(file)).split(u'\n');
    ASSERT_EQ(captured.size(), 3) << captured.join(u'|').toStdString();
    const int64_t read = datedStamp(captured[0], captured[1]);
    EXPECT_GE(read, before) << captured.join(u'|').toStdString();
    EXPECT_LE(read, after) << captured.join(u'|').toStdString();
    const QString stamp = TimeStamp(read);
    EXPECT_EQ(captured[1], stamp + " 41");
    EXPECT_EQ(captured[2], "");
    EXPECT_EQ(form->memReceive->ReceivedText(), stamp + " 00000RX:  41\n");
}

} // namespace
