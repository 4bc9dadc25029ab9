// Receiving: the hand-over from the polling thread, the display rules, the capture file and a
// device that goes away. A pseudo-terminal pinned as COM1 plays the device.

#include "EventLoop.h"
#include "Lamp.h"
#include "MainForm.h"
#include "OptionRow.h"
#include "Pattern.h"
#include "PtyWindow.h"
#include "ReceiveDisplay.h"
#include "ReceiveView.h"
#include "RepeatTimer.h"
#include "StatusBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <poll.h>
#include <sys/file.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

class ReceiveTest : public PtyWindowTest
{
protected:
    ReceiveTest() { open(); }

    QString shown() const { return form->memReceive->ReceivedText(); }

    // The device sends bytes; waits until the window showed something new.
    void deviceSays(std::string_view bytes)
    {
        const QString before = shown();
        dev.send(bytes);
        EXPECT_TRUE(PumpUntil([&] { return shown() != before; })) << bytes;
    }

    // Starts capturing to file: the next send click opens it.
    void captureTo(const fs::path &file, bool binary)
    {
        form->FileEdit->setText(QString::fromStdString(file.string()));
        form->chbBinSave->setChecked(binary);
        form->chbSaveToFile->setChecked(true);
        form->ckbHexSend->setChecked(true);
        form->edtSendData->setText("00");
        form->btnSend->click();
        ASSERT_TRUE(form->CaptureFileOpen());
        dev.receive(1);
    }
};

TEST(ReceiveFormat, NumberedLineNeverCutsTheCounter)
{
    EXPECT_EQ(NumberedLine(0, u"01 02"), "00000RX:  01 02");
    EXPECT_EQ(NumberedLine(42, u"AB"), "00042RX:  AB");
    EXPECT_EQ(NumberedLine(123456, u""), "123456RX:  ");
    EXPECT_EQ(NumberedLine(12, u"01 03", TLineTag::Sent), "00012TX:  01 03");
}

// "显示发送": each send a line of its own among the received ones, in the order the bytes went out
// and came in, drawn as sent; the capture file and the counts keep to what was received.
TEST_F(ReceiveTest, SentBytesShowAmongReceivedLinesButStayOutOfTheCapture)
{
    struct Row
    {
        const char *name;
        bool hex;
        bool numbered;
        const char *sent;
        QString shown;
    };
    // Every line of a send is marked, so that the area reads the same without colour.
    const Row rows[] = {
        { "numbered hex", true, true, "01 03",
            "00000RX:  41 42\n00001TX:  01 03\n00002RX:  43 44\n" },
        { "streamed hex", true, false, "01 03", "41 42 \nTX:  01 03\n43 44 " },
        { "streamed text", false, false, "hi", "AB\nTX:  hi\nCD" },
        { "streamed text of two lines", false, false, "hi\r\nyou", "AB\nTX:  hi\nTX:  you\nCD" },
        { "numbered text of two lines", false, true, "hi\nyou",
            "00000RX:  AB\n00001TX:  hi\n00001TX:  you\n00002RX:  CD\n" },
    };
    form->pnlExtras->chbShowSent->setChecked(true);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        captureTo(dir.path() / "rx.bin", true);
        form->ckbHexShow->setChecked(row.hex);
        form->chbViewFlag->setChecked(row.numbered);
        form->btnClear->click();
        deviceSays("AB");
        form->ckbHexSend->setChecked(row.hex);
        form->pnlExtras->cbLineEnd->setCurrentIndex(row.hex ? 0 : 3); // CR LF after text
        form->edtSendData->setText(row.sent);
        form->btnSend->click();
        const std::string out = row.hex ? "\x01\x03" : row.sent + std::string("\r\n");
        EXPECT_EQ(receive(out.size()), out);
        // The line shows once the writer wrote it, which is on a thread of its own.
        EXPECT_TRUE(PumpUntil([&] { return shown().contains(u"TX:"); }));
        deviceSays("CD");
        EXPECT_EQ(shown(), row.shown);
        const TLineStore &store = form->memReceive->Store();
        const int32_t sentLines = int32_t(row.shown.count("TX:"));
        ASSERT_EQ(store.HeldLines(), 2 + sentLines);
        EXPECT_EQ(store.Tag(0), TLineTag::Received);
        for (int32_t i = 1; i <= sentLines; ++i)
            EXPECT_EQ(store.Tag(i), TLineTag::Sent);
        EXPECT_EQ(store.Tag(1 + sentLines), TLineTag::Received);
        form->chbSaveToFile->setChecked(false);
        EXPECT_EQ(ReadFile(dir.path() / "rx.bin"), "ABCD");
    }
}

TEST_F(ReceiveTest, HexStreamStartsAnEmptyAreaAndBreaksAfterCarriageReturn)
{
    deviceSays("AB\r");
    EXPECT_EQ(shown(), "41 42 0D \n");
    deviceSays("C");
    EXPECT_EQ(shown(), "41 42 0D \n43 ");
}

// Text beside hex changes what shows, never what a capture keeps; a clear forgets the row that
// was being filled.
TEST_F(ReceiveTest, TextBesideHexLeavesTheCaptureAsItWas)
{
    TempDir dir;
    const fs::path file = dir.path() / "capture.txt";
    captureTo(file, false);
    // Columns need a font whose letters are all as wide, and ideographs twice as wide, while the
    // rows show, and only then.
    const auto inColumns = [&] {
        const QFontMetricsF metrics(form->memReceive->font());
        const qreal column = metrics.horizontalAdvance(u'i');
        return metrics.horizontalAdvance(u'W') == column
            && metrics.horizontalAdvance(u'温') == 2 * column;
    };
    const QFont plain = form->memReceive->font();
    form->pnlExtras->chbAppendText->setChecked(true);
    EXPECT_TRUE(inColumns());
    form->ckbHexShow->setChecked(false);
    EXPECT_EQ(form->memReceive->font(), plain);
    form->ckbHexShow->setChecked(true);
    EXPECT_TRUE(inColumns());
    // The row may come in more than one chunk: it is filled in place.
    const QString row = "4F 4B 0D 0A" + QString(38, u' ') + "OK..";
    dev.send("OK\r\n");
    EXPECT_TRUE(PumpUntil([&] { return shown() == row; })) << shown().toStdString();
    deviceSays("\x01");
    form->btnClear->click();
    deviceSays("!");
    EXPECT_EQ(shown(), "21" + QString(47, u' ') + "!");
    form->chbSaveToFile->setChecked(false);
    EXPECT_EQ(ReadFile(file), "4F 4B 0D 0A 01 21 ");
}

TEST_F(ReceiveTest, NumberedLinesAfterStreamedHexAndAfterAClear)
{
    deviceSays("\x01");
    form->chbViewFlag->setChecked(true);
    deviceSays("\x02");
    EXPECT_EQ(shown(), "01 \n00000RX:  02");
    deviceSays("\x03\x04");
    EXPECT_EQ(shown(), "01 \n00000RX:  02\n00001RX:  03 04");

    form->btnClear->click();
    EXPECT_EQ(shown(), "");
    deviceSays("\x05");
    deviceSays("\x06");
    EXPECT_EQ(shown(), "00000RX:  05\n00001RX:  06\n");
}

TEST_F(ReceiveTest, PlainTextStopsAtAZeroByteWhileARawCaptureKeepsAll)
{
    TempDir dir;
    captureTo(dir.path() / "raw.bin", true);
    form->ckbHexShow->setChecked(false);
    deviceSays(std::string("AB\0CD", 5));
    EXPECT_EQ(shown(), "AB");
    form->chbSaveToFile->setChecked(false);
    EXPECT_EQ(ReadFile(dir.path() / "raw.bin"), std::string("AB\0CD", 5));
}

TEST_F(ReceiveTest, PlainTextLineEnds)
{
    form->ckbHexShow->setChecked(false);
    deviceSays("AB\r");
    EXPECT_EQ(shown(), "AB\n");
    deviceSays("CD\r\n");
    EXPECT_EQ(shown(), "AB\nCD\n");
    // A CR LF split between two chunks is still one line break.
    deviceSays("EF\r");
    deviceSays("\nGH");
    EXPECT_EQ(shown(), "AB\nCD\nEF\nGH");
    deviceSays("\nIJ\n");
    EXPECT_EQ(shown(), "AB\nCD\nEF\nGH\nIJ\n");
}

TEST_F(ReceiveTest, ACharacterSplitBetweenChunksShowsWhole)
{
    form->ckbHexShow->setChecked(false);
    const std::string text = "串口";
    dev.send(text.substr(0, 2));
    Pump(150ms);
    deviceSays(text.substr(2));
    EXPECT_EQ(shown(), "串口");
}

TEST_F(ReceiveTest, StoppedDisplayDiscardsWhatArrivesButCountsIt)
{
    const TStatusModel &status = form->stbStatus->Model();
    deviceSays("A");
    form->btnStopView->click();
    EXPECT_EQ(form->btnStopView->text(), "继续显示");
    dev.send("lost");
    // The count goes on while nothing is shown: a stopped display is how a fast stream is watched.
    EXPECT_TRUE(PumpUntil([&] { return status.Received() == 5; })) << status.Received();
    Pump(200ms);
    EXPECT_EQ(shown(), "41 ");
    EXPECT_EQ(form->Port1->InQueue(), 0);
    form->btnStopView->click();
    EXPECT_EQ(form->btnStopView->text(), "停止显示");
    deviceSays("Z");
    EXPECT_EQ(shown(), "41 5A ");
    EXPECT_EQ(status.Received(), 6u);
}

TEST_F(ReceiveTest, AutoClearClearsBeforeTheLineThatWouldOverflowAndNumberingGoesOn)
{
    form->chbViewFlag->setChecked(true);
    form->chbAutoClear->setChecked(true);
    const int visible = form->memReceive->VisibleLineCount();
    ASSERT_GT(visible, 2);
    for (int i = 0; i < visible; ++i)
        deviceSays("\x11");
    EXPECT_EQ(form->memReceive->DisplayLineCount(), visible);
    deviceSays("\x22");
    EXPECT_EQ(shown(), NumberedLine(visible, u"22") + "\n");
}

TEST_F(ReceiveTest, HexCaptureAppendsAfterWhatTheFileHeld)
{
    TempDir dir;
    const fs::path file = dir.path() / "capture.txt";
    std::ofstream(file) << "OLD";
    captureTo(file, false);
    deviceSays("12");
    deviceSays("3");
    // A second send does not reopen the file.
    form->btnSend->click();
    deviceSays("\x0D");
    form->chbSaveToFile->setChecked(false);
    EXPECT_FALSE(form->CaptureFileOpen());
    EXPECT_EQ(ReadFile(file), "OLD31 32 33 0D ");
}

TEST_F(ReceiveTest, UnusableCaptureNamesOpenNothing)
{
    TempDir dir;
    for (const QString &name : { QString("   "), QString::fromStdString(dir.path().string()) }) {
        form->FileEdit->setText(name);
        form->chbSaveToFile->setChecked(true);
        form->ckbHexSend->setChecked(true);
        form->edtSendData->setText("00");
        form->btnSend->click();
        EXPECT_FALSE(form->CaptureFileOpen());
        deviceSays("x");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ReceiveTest, EveryEventThatEndsCaptureClosesTheFile)
{
    TempDir dir;
    const fs::path file = dir.path() / "c.bin";
    const std::vector<std::pair<const char *, std::function<void()>>> closers = {
        { "unchecking save", [&] { form->chbSaveToFile->setChecked(false); } },
        { "the close button", [&] { form->btnClose->click(); } },
        { "the end of repeat sending", [&] {
             form->edtSendData->setText("00");
             form->chkRepeat->setChecked(true);
             form->chkRepeat->setChecked(false);
         } },
    };
    for (const auto &[name, close] : closers) {
        captureTo(file, true);
        close();
        EXPECT_FALSE(form->CaptureFileOpen()) << name;
        if (!form->Port1->Opened())
            form->btnOpen->click();
        form->chbSaveToFile->setChecked(false);
    }
    captureTo(file, true);
    form.reset();
    // Released: another careful program can lock it now.
    UniqueFd fd(::open(file.c_str(), O_RDONLY));
    EXPECT_EQ(::flock(fd.get(), LOCK_EX | LOCK_NB), 0);
}

TEST_F(ReceiveTest, AnOpenCaptureFileIsHeldExclusively)
{
    TempDir dir;
    const fs::path file = dir.path() / "held.txt";
    captureTo(file, false);
    UniqueFd other(::open(file.c_str(), O_RDONLY));
    EXPECT_NE(::flock(other.get(), LOCK_SH | LOCK_NB), 0);

    // And the other way round: a file another program holds cannot be opened; nothing is sent.
    form->chbSaveToFile->setChecked(false);
    other.reset(::open(file.c_str(), O_RDONLY));
    ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    form->chbSaveToFile->setChecked(true);
    form->btnSend->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Cannot open file " + QString::fromStdString(file.string()) + ".");
    EXPECT_EQ(dev.receive(1, 100ms), "");
}

TEST_F(ReceiveTest, UnplugMidStreamClosesThePortOnceAndKeepsAnExactPrefix)
{
    TempDir dir;
    const fs::path file = dir.path() / "stream.bin";
    captureTo(file, true);
    std::atomic<bool> stop { false };
    std::thread device([&] {
        uint64_t sent = 0;
        while (!stop && sent < 200000) {
            dev.send(PatternBytes(sent, 512));
            sent += 512;
            std::this_thread::sleep_for(2ms);
        }
    });
    // A loaded machine under a sanitizer shows the stream slowly: wait long, and say so if not.
    const bool streaming = PumpUntil([&] { return shown().size() > 3000; }, 30s);
    stop = true;
    device.join();
    ASSERT_TRUE(streaming);
    dev.hangUp();

    ASSERT_TRUE(PumpUntil([&] { return !form->Port1->Opened(); }));
    Pump(200ms);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "端口已断开，设备可能已被拔出。");
    EXPECT_EQ(form->shpComState->Color(), QColor(Qt::blue));
    EXPECT_FALSE(form->CaptureFileOpen());
    const std::string captured = ReadFile(file);
    EXPECT_GT(captured.size(), 1000u);
    EXPECT_EQ(captured, PatternBytes(0, captured.size()));
}

TEST_F(ReceiveTest, UnplugDuringRepeatStopsItWithOneMessage)
{
    form->edtSendData->setText("01");
    form->edtSleep->setText("20");
    form->chkRepeat->setChecked(true);
    Pump(100ms);
    dev.hangUp();
    ASSERT_TRUE(PumpUntil([&] { return !form->Port1->Opened(); }));
    Pump(300ms);
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_TRUE(form->btnSend->isEnabled());
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(ReceiveTest, UnplugWhileIdleAndTheDeviceComingBack)
{
    dev.hangUp();
    ASSERT_TRUE(PumpUntil([&] { return !form->Port1->Opened(); }));
    EXPECT_EQ(dialogs.messages.size(), 1u);

    PtyDevice back;
    map.pin(1, back.slavePath());
    form->btnOpen->click();
    EXPECT_TRUE(form->Port1->Opened());
    EXPECT_EQ(dialogs.messages.size(), 1u);
    back.send("\x7E");
    EXPECT_TRUE(PumpUntil([&] { return shown() == "7E "; }));
}

TEST_F(ReceiveTest, WhatWasReadIsInTheCaptureFileWhicheverWayCaptureEnds)
{
    TempDir dir;
    const fs::path file = dir.path() / "all.bin";
    const std::vector<std::pair<const char *, std::function<void()>>> closers = {
        { "the window closing", [&] {
             form->close();
             form.reset();
         } },
        { "the close button", [&] { form->btnClose->click(); } },
        { "unchecking save", [&] { form->chbSaveToFile->setChecked(false); } },
        { "the end of repeat sending", [&] { form->chkRepeat->setChecked(false); } },
        { "the device going away", [&] {
             dev.hangUp();
             ASSERT_TRUE(PumpUntil([&] { return !form->Port1->Opened(); }));
         } },
    };
    for (const auto &[name, close] : closers) {
        SCOPED_TRACE(name);
        if (!form) {
            form = std::make_unique<TfrmMain>(dialogs);
            form->show();
        }
        if (!form->Port1->Opened()) {
            dev = PtyDevice();
            map.pin(1, dev.slavePath());
            form->btnOpen->click();
            ASSERT_TRUE(form->Port1->Opened());
        }
        fs::remove(file);
        form->FileEdit->setText(QString::fromStdString(file.string()));
        form->chbBinSave->setChecked(true);
        form->chbSaveToFile->setChecked(true);
        form->edtSendData->setText("");
        form->edtSleep->setText("100000");
        form->edtSendData->setText("00");
        form->chkRepeat->setChecked(true);
        ASSERT_TRUE(form->CaptureFileOpen());
        // The window does not get round to showing anything: the event loop does not run.
        const std::string bytes = PatternBytes(0, 5000);
        dev.send(bytes);
        ASSERT_TRUE(Eventually([&] { return ReadFile(file).size() == bytes.size(); }));
        close();
        EXPECT_EQ(ReadFile(file), bytes);
        if (form) {
            form->chkRepeat->setChecked(false);
            form->chbSaveToFile->setChecked(false);
        }
    }
}

TEST_F(ReceiveTest, NothingReadBeforeAStopOrAClearShowsAfterIt)
{
    for (QPushButton *button : { form->btnStopView, form->btnClear }) {
        SCOPED_TRACE(button->text().toStdString());
        const uint64_t before = form->ReceivedBytes();
        dev.send("\x01\x02");
        // Read, not shown yet: nothing pumps the window meanwhile. (An empty input queue is no
        // sign of it: the bytes may not have reached the terminal's side yet.)
        ASSERT_TRUE(Eventually([&] { return form->ReceivedBytes() == before + 2; }));
        button->click();
        Pump(100ms);
        EXPECT_EQ(shown(), "");
        if (button == form->btnStopView) {
            button->click();
            deviceSays("\x03");
            EXPECT_EQ(shown(), "03 ");
            form->btnClear->click();
        }
    }
}

TEST_F(ReceiveTest, SendingToADeviceThatStopsReadingNeverHoldsTheWindow)
{
    form->btnClose->click();
    form->Port1->SetOnOffOutFlowControl(true);
    form->btnOpen->click();
    ASSERT_TRUE(form->Port1->Opened());
    // The device holds the line with XOFF; a large text waits to go out.
    dev.send("\x13");
    Pump(50ms);
    form->ckbHexSend->setChecked(false);
    const std::string big = PatternBytes(0, 64 * 1024);
    form->edtSendData->setText(QString::fromLatin1(big));
    form->btnSend->click();
    // The click handed the bytes over and returned; they wait for the device.
    EXPECT_FALSE(form->SendIdle());
    form->edtSendData->setText("tail");
    form->btnSend->click();
    dev.send("\x11");
    EXPECT_EQ(dev.receive(big.size() + 4), big + "tail");
    EXPECT_TRUE(PumpUntil([&] { return form->SendIdle(); }));

    // Repeat sending while the device holds the line: ticks do not pile up behind the held send.
    dev.send("\x13");
    Pump(50ms);
    form->edtSendData->setText("R");
    form->edtSleep->setText("5");
    form->chkRepeat->setChecked(true);
    Pump(300ms);
    dev.send("\x11");
    Pump(20ms);
    form->chkRepeat->setChecked(false);
    EXPECT_LE(dev.receive(100, 200ms).size(), 6u);

    // Closing the port while bytes wait to go out ends cleanly and drops them.
    dev.send("\x13");
    Pump(50ms);
    form->edtSendData->setText(QString::fromLatin1(big));
    form->btnSend->click();
    form->btnClose->click();
    EXPECT_FALSE(form->Port1->Opened());
    EXPECT_TRUE(form->SendIdle());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ReceiveTest, ClosingTheWindowWhileTheDeviceFloodsNeverHangs)
{
    std::atomic<bool> stop { false };
    std::thread flood([&] {
        const std::string burst = PatternBytes(0, 4096);
        while (!stop) {
            pollfd p { dev.master(), POLLOUT, 0 };
            if (::poll(&p, 1, 5) > 0)
                (void)::write(dev.master(), burst.data(), burst.size());
        }
    });
    for (int round = 0; round < 100; ++round) {
        if (!form) {
            form = std::make_unique<TfrmMain>(dialogs);
            form->show();
            form->btnOpen->click();
            ASSERT_TRUE(form->Port1->Opened());
        }
        Pump(std::chrono::milliseconds(round % 7));
        const auto start = std::chrono::steady_clock::now();
        form->close();
        form.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "round " << round;
    }
    stop = true;
    flood.join();
}

} // namespace
