// The plot window over the main window's port: a pseudo-terminal pinned as COM1 plays a device
// that prints numbers; the samples come from the same stream as the display and the capture file,
// which do not notice.

#include "PlotWindow.h"
#include "EventLoop.h"
#include "MainForm.h"
#include "PlotCsv.h"
#include "PlotView.h"
#include "PtyWindow.h"
#include "ReceiveArea.h"
#include "TestUtil.h"
#include "hex_text.h"

#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class PlotWindowTest : public PtyWindowTest
{
protected:
    PlotWindowTest() { open(); }

    TPlotWindow &openPlot()
    {
        form->btnPlot->click();
        return *form->PlotWindow();
    }

    const TSampleStore &samples() { return form->PlotFeed().Samples(); }

    // The device prints lines; waits until the feed holds count samples in all.
    void deviceSays(std::string_view bytes, uint64_t count)
    {
        dev.send(bytes);
        EXPECT_TRUE(PumpUntil([&] { return samples().EndIndex() == count; })) << bytes;
    }

    // Waits for the curves to hold what the window shows.
    void drawn(TPlotWindow &w)
    {
        EXPECT_TRUE(PumpUntil([&] {
            return w.plot->graphCount() == w.Shown().SeriesCount()
                && (w.plot->graphCount() == 0 || w.plot->graph(0)->dataCount() == w.Shown().Size());
        }));
    }

    void press(QWidget *w, int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }

    TempDir dir;
};

class PlotWindowDisplayTest : public PlotWindowTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(PlotWindowDisplayTest, SamplesComeFromTheStreamAndTheDisplayAndCaptureDoNotNotice)
{
    const bool hex = GetParam();
    const fs::path file = dir.path() / "raw.bin";
    form->FileEdit->setText(QString::fromStdString(file.string()));
    form->chbBinSave->setChecked(true);
    form->chbSaveToFile->setChecked(true);
    form->edtSendData->setText("00");
    form->btnSend->click();
    dev.receive(1);
    form->ckbHexShow->setChecked(hex);

    TPlotWindow &w = openPlot();
    EXPECT_TRUE(w.isVisible());
    const std::string bytes = "1,2\r\n3,4\r\nok\r\n5;6\r\n";
    deviceSays(bytes, 3);
    ASSERT_EQ(samples().SeriesCount(), 2);
    EXPECT_EQ(samples().Value(0, 2), 5);
    EXPECT_EQ(samples().Value(1, 1), 4);
    drawn(w);
    EXPECT_EQ(w.chbSeries[1]->text(), "通道 2");
    EXPECT_TRUE(w.chbSeries[1]->isVisible());
    EXPECT_FALSE(w.chbSeries[2]->isVisible());

    // The receive area shows every byte as it would without the plot, and the file holds them.
    const auto span = std::span(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    const QString expected = hex ? QString::fromStdString(BytesToHexText(span)).remove(' ')
                                 : QString("1,2\n3,4\nok\n5;6\n");
    EXPECT_TRUE(PumpUntil([&] {
        QString shown = form->memReceive->ReceivedText();
        if (hex)
            shown.remove(' ').remove('\n');
        return shown == expected;
    })) << form->memReceive->ReceivedText().toStdString();
    EXPECT_TRUE(Eventually([&] { return ReadFile(file).size() >= bytes.size(); }));
    EXPECT_EQ(ReadFile(file), bytes);
}

INSTANTIATE_TEST_SUITE_P(Display, PlotWindowDisplayTest, ::testing::Values(true, false),
    [](const auto &info) { return info.param ? "Hex" : "Text"; });

TEST_F(PlotWindowTest, OneWindowThatCollectsWhileOpenAndKeepsItsSamples)
{
    EXPECT_FALSE(form->btnPlot->accessibleName().isEmpty());
    TPlotWindow &w = openPlot();
    deviceSays("1\n2\n", 2);
    form->btnPlot->click();
    EXPECT_EQ(form->PlotWindow(), &w);
    EXPECT_EQ(form->findChildren<TPlotWindow *>().size(), 1);

    // Closed, it takes nothing; opened again, it has what it had and goes on.
    w.close();
    EXPECT_FALSE(form->PlotFeed().Collecting());
    dev.send("3\n");
    ASSERT_TRUE(PumpUntil([&] { return form->memReceive->ReceivedText().contains("33 0A"); }));
    EXPECT_EQ(samples().EndIndex(), 2u);
    openPlot();
    drawn(w);
    EXPECT_EQ(w.plot->graph(0)->dataCount(), 2);
    deviceSays("4\n", 3);
    EXPECT_EQ(samples().Value(0, 2), 4);
}

TEST_F(PlotWindowTest, PauseHoldsThePictureWhileSamplesGoOnAndGoingOnCatchesUp)
{
    TPlotWindow &w = openPlot();
    deviceSays("1\n2\n", 2);
    w.btnPause->click();
    EXPECT_EQ(w.btnPause->text(), "继续");
    deviceSays("3\n4\n", 4);
    Pump(std::chrono::milliseconds(3 * TPlotWindow::RedrawMs));
    EXPECT_EQ(w.Shown().EndIndex(), 2u);
    EXPECT_EQ(w.plot->graph(0)->dataCount(), 2);

    w.btnPause->click();
    EXPECT_EQ(w.btnPause->text(), "暂停");
    EXPECT_EQ(&w.Shown(), &samples());
    drawn(w);
    EXPECT_EQ(w.plot->graph(0)->dataCount(), 4);

    w.btnClearPlot->click();
    EXPECT_EQ(samples().Size(), 0);
    drawn(w);
    EXPECT_EQ(w.plot->graphCount(), 0);
    EXPECT_FALSE(w.chbSeries[0]->isVisible());
}

TEST_F(PlotWindowTest, TheLegendHidesACurveAndTheCursorReadsWhatShows)
{
    TPlotWindow &w = openPlot();
    deviceSays("a:1,b:10\na:2,b:20\n", 2);
    drawn(w);
    EXPECT_EQ(w.chbSeries[0]->text(), "a");

    // The first key shows the cursor at the newest sample; the arrows walk.
    press(w.plot, Qt::Key_Left);
    EXPECT_EQ(w.lblCursor->text(), "样本 1：a = 2，b = 20");
    press(w.plot, Qt::Key_Left);
    EXPECT_EQ(w.lblCursor->text(), "样本 0：a = 1，b = 10");

    w.chbSeries[1]->setChecked(false);
    EXPECT_FALSE(w.plot->graph(1)->visible());
    EXPECT_EQ(w.lblCursor->text(), "样本 0：a = 1");
    // The value axis fits what shows.
    EXPECT_LT(w.plot->ValueRange().upper, 10);

    // The mouse puts the cursor on the sample under it.
    w.plot->replot();
    const QPointF at(w.plot->xAxis->coordToPixel(1), w.plot->axisRect()->center().y());
    QMouseEvent move(
        QEvent::MouseMove, at, w.plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.plot, &move);
    EXPECT_EQ(w.plot->Cursor(), std::optional<uint64_t>(1));
    EXPECT_EQ(w.lblCursor->text(), "样本 1：a = 2");
}

// Values the plotting library cannot fit an axis to as they are, a flat line far from 0 and
// numbers beyond its reach, still show their curve; the cursor reads them as they came.
TEST_F(PlotWindowTest, ACurveFarFromZeroStaysOnScreen)
{
    TPlotWindow &w = openPlot();
    // Few samples: the curves span the picture.
    w.speSamples->setValue(TSampleStore::MinCapacity);
    // The pixels inside the axes that have the curve's blue in them, smoothed or not; the rest
    // of the picture is grey.
    ASSERT_GT(TPlotView::SeriesColor(0).blue() - TPlotView::SeriesColor(0).red(), 100);
    const auto curveShown = [&] {
        const QImage picture = w.plot->toPixmap().toImage();
        const QRect inside = w.plot->axisRect()->rect().adjusted(1, 1, -1, -1);
        int pixels = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                pixels += c.blue() - c.red() > 40;
            }
        return pixels;
    };
    const std::pair<const char *, const char *> cases[] = {
        { "flat at 1e20", "1e20\n1e20\n1e20\n" },
        { "beyond the reach", "-1e300\n-2e300\n-1e300\n" },
    };
    for (const auto &[name, lines] : cases) {
        SCOPED_TRACE(name);
        w.btnClearPlot->click();
        deviceSays(lines, 3);
        drawn(w);
        w.plot->replot();
        EXPECT_GT(curveShown(), 20);
    }
    press(w.plot, Qt::Key_End);
    EXPECT_EQ(w.lblCursor->text(), "样本 2：通道 1 = -1e+300");
}

TEST_F(PlotWindowTest, ExportsThePictureAndTheSamplesOrSaysWhyNot)
{
    TPlotWindow &w = openPlot();
    deviceSays("1.5,-2\n2.5,nan\n", 2);
    drawn(w);

    dialogs.nextFileName = QString::fromStdString((dir.path() / "data.csv").string());
    w.btnSaveData->click();
    EXPECT_EQ(ReadFile(dir.path() / "data.csv"), "样本,通道 1,通道 2\n0,1.5,-2\n1,2.5,\n");

    dialogs.nextFileName = QString::fromStdString((dir.path() / "plot.png").string());
    w.btnSavePicture->click();
    const QImage picture(dialogs.nextFileName, "PNG");
    EXPECT_EQ(picture.size(), w.plot->size());

    // A folder that is not there: a message names the file, and nothing is written.
    const fs::path nowhere = dir.path() / "gone" / "data.csv";
    dialogs.nextFileName = QString::fromStdString(nowhere.string());
    w.btnSaveData->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("无法保存文件 " + dialogs.nextFileName))
        << dialogs.messages[0];
    EXPECT_FALSE(fs::exists(nowhere));

    // Cancelled: nothing happens.
    dialogs.nextFileName.clear();
    w.btnSaveData->click();
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

} // namespace
