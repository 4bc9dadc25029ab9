// The status bar under the receive area, headless: the port and what it runs at, the bytes
// received and sent, and the modem lines, on a pseudo-terminal pinned as COM7 and on the
// recording fake, which has modem lines.

#include "StatusBar.h"
#include "BackendScope.h"
#include "ConfigHome.h"
#include "EventLoop.h"
#include "Lamp.h"
#include "MainForm.h"
#include "OptionRow.h"
#include "PCommFake.h"
#include "ReceiveView.h"
#include "RecordingDialogs.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The colour and words of the four modem lamps.
std::vector<QString> lamps(const TStatusBar &bar)
{
    std::vector<QString> said;
    for (const TLamp *lamp : bar.shpModem)
        said.push_back(lamp->accessibleDescription());
    return said;
}

std::vector<QString> lampsSaying(const char *cts, const char *dsr, const char *dcd, const char *ri)
{
    return { QStringLiteral("CTS：") + cts, QStringLiteral("DSR：") + dsr,
        QStringLiteral("DCD：") + dcd, QStringLiteral("RI：") + ri };
}

// The next widget the Tab key reaches.
QWidget *nextTab(QWidget *w)
{
    do
        w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(w->window()));
    return w;
}

class StatusBarTest : public ::testing::Test
{
protected:
    StatusBarTest()
    {
        home.pin(7, dev.slavePath());
        form->Port1->SetPort("COM7");
    }

    const TStatusModel &status() const { return form->stbStatus->Model(); }

    PtyDevice dev;
    ConfigHome home;
    RecordingDialogs dialogs;
    std::unique_ptr<TfrmMain> form = std::make_unique<TfrmMain>(dialogs);
};

TEST_F(StatusBarTest, ShowsThePortAndTheBytesSinceItWasOpened)
{
    TStatusBar &bar = *form->stbStatus;
    EXPECT_EQ(bar.lblPort->toolTip(), "端口已关闭");
    EXPECT_EQ(bar.btnCounts->text(), "收 0  发 0");
    EXPECT_EQ(lamps(bar), lampsSaying("未知", "未知", "未知", "未知"));

    form->btnOpen->click();
    ASSERT_TRUE(form->Port1->Opened());
    EXPECT_EQ(bar.lblPort->toolTip(),
        QStringLiteral("COM7 · %1 · 9600 8N1").arg(dev.slavePath().c_str()));
    EXPECT_TRUE(bar.lblRuns->isHidden());
    // A pseudo-terminal has no modem lines: they stay unknown and are not read again.
    EXPECT_EQ(lamps(bar), lampsSaying("未知", "未知", "未知", "未知"));
    EXPECT_FALSE(status().ReadingModem());

    form->edtSendData->setText("01 02 03");
    form->btnSend->click();
    EXPECT_EQ(dev.receive(3), std::string("\x01\x02\x03"));
    dev.send("hello");
    EXPECT_TRUE(PumpUntil([&] { return bar.btnCounts->text() == "收 5  发 3"; }))
        << bar.btnCounts->text().toStdString();

    bar.btnCounts->click();
    EXPECT_EQ(bar.btnCounts->text(), "收 0  发 0");
    dev.send("ab");
    EXPECT_TRUE(PumpUntil([&] { return bar.btnCounts->text() == "收 2  发 0"; }));

    // Counted again from nothing after the port is opened anew.
    form->btnClose->click();
    EXPECT_EQ(bar.lblPort->toolTip(), "端口已关闭");
    form->btnOpen->click();
    EXPECT_EQ(bar.btnCounts->text(), "收 0  发 0");
}

// Showing the counts for every chunk would cost more than receiving it.
TEST_F(StatusBarTest, CountsReachTheScreenAtMostFourTimesASecond)
{
    form->btnOpen->click();
    ASSERT_TRUE(form->Port1->Opened());
    int passedOn = 0;
    QObject::connect(&status(), &TStatusModel::CountsChanged, [&] { ++passedOn; });
    QElapsedTimer clock;
    clock.start();
    for (uint64_t chunk = 1; chunk <= 40; ++chunk) {
        dev.send(std::string(10, 'x'));
        ASSERT_TRUE(PumpUntil([&] { return status().Received() == 10 * chunk; }));
    }
    EXPECT_LE(passedOn, 2 + clock.elapsed() / TStatusModel::RefreshMs);
    // The last count is shown all the same.
    EXPECT_TRUE(PumpUntil([&] { return form->stbStatus->btnCounts->text() == "收 400  发 0"; }));
}

TEST_F(StatusBarTest, SaysWhatTheDeviceRunsAtWhereItDiffers)
{
    // A pseudo-terminal keeps 8 data bits and no parity.
    form->Port1->SetDataBits(dbSeven);
    form->Port1->SetParity(prEven);
    form->btnOpen->click();
    ASSERT_TRUE(form->Port1->Opened());
    const TStatusBar &bar = *form->stbStatus;
    EXPECT_TRUE(bar.lblPort->toolTip().endsWith(" · 9600 7E1"))
        << bar.lblPort->toolTip().toStdString();
    EXPECT_FALSE(bar.lblRuns->isHidden());
    EXPECT_EQ(bar.lblRuns->FullText(), "实际 9600 8N1");
    EXPECT_TRUE(bar.lblRuns->toolTip().contains("奇偶校验 Even（实际 None）"))
        << bar.lblRuns->toolTip().toStdString();

    form->btnClose->click();
    EXPECT_TRUE(bar.lblRuns->isHidden());
}

TEST_F(StatusBarTest, NamesEveryPartAndMovesNothingElse)
{
    const TStatusBar &bar = *form->stbStatus;
    for (const QWidget *part : std::initializer_list<const QWidget *> {
             &bar, bar.lblPort, bar.lblRuns, bar.lblReplug, bar.btnCounts, bar.chkReopen })
        EXPECT_FALSE(part->accessibleName().isEmpty()) << part->objectName().toStdString();
    for (const TLamp *lamp : bar.shpModem) {
        EXPECT_FALSE(lamp->accessibleName().isEmpty());
        EXPECT_FALSE(lamp->parentWidget()->accessibleName().isEmpty());
    }

    // The keyboard reaches the counts and the reopen box after the controls above them.
    QWidget *afterRow = nextTab(form->pnlExtras->FocusOrder().back());
    while (form->pnlExtras->isAncestorOf(afterRow)) // the edit inside the row's spin box
        afterRow = nextTab(afterRow);
    EXPECT_EQ(afterRow, bar.btnCounts);
    EXPECT_EQ(nextTab(bar.btnCounts), bar.chkReopen);

    // The receive area ends where the window did; the bar runs under it, at the bottom.
    form->layout()->activate();
    const QRect area = form->memReceive->geometry();
    EXPECT_EQ(area.bottom() + 1, 360 - 6);
    EXPECT_EQ(bar.geometry().top(), form->pnlExtras->geometry().bottom() + 1);
    EXPECT_EQ(bar.geometry().bottom() + 1, form->height() - 6);
    EXPECT_EQ(bar.geometry().left(), area.left());
    EXPECT_EQ(bar.width(), area.width());
    EXPECT_EQ(form->minimumWidth(), 524);
}

// The recording fake plays a device with modem lines.
TEST(StatusBarModem, LinesAreReadWhileOpenAndNotAtAllWithoutThem)
{
    auto fake = std::make_shared<pcomm::RecordingBackend>();
    BackendScope scope(fake);
    RecordingDialogs dialogs;
    TfrmMain form(dialogs);
    const TStatusBar &bar = *form.stbStatus;
    fake->SetModemInputs(SIO_MODEM_CTS | SIO_MODEM_DCD);

    form.btnOpen->click();
    ASSERT_TRUE(form.Port1->Opened());
    EXPECT_EQ(lamps(bar), lampsSaying("开", "关", "开", "关"));
    EXPECT_TRUE(bar.Model().ReadingModem());
    EXPECT_EQ(bar.shpModem[0]->Color(), QColor(0, 170, 0));

    fake->SetModemInputs(SIO_MODEM_DSR | SIO_MODEM_RI);
    EXPECT_TRUE(PumpUntil([&] { return lamps(bar) == lampsSaying("关", "开", "关", "开"); }));

    // The device says it has none: unknown, and no more reading.
    fake->SetModemInputs(SIO_NOMODEM);
    EXPECT_TRUE(PumpUntil([&] { return !bar.Model().ReadingModem(); }));
    EXPECT_EQ(lamps(bar), lampsSaying("未知", "未知", "未知", "未知"));

    fake->SetModemInputs(SIO_MODEM_CTS);
    form.btnClose->click();
    form.btnOpen->click();
    EXPECT_EQ(lamps(bar), lampsSaying("开", "关", "关", "关"));
    form.btnClose->click();
    EXPECT_EQ(lamps(bar), lampsSaying("未知", "未知", "未知", "未知"));
    EXPECT_FALSE(bar.Model().ReadingModem());
}

} // namespace
