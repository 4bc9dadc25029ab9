// The window and its remembered settings, headless, in a configuration folder of the test's own:
// restored at start, saved when they change, command-line values kept out of the file, a file
// that long sends cannot make unreadable, one that is not read kept aside, another instance's
// lock, and a window remembered off every screen.

#include "PreferenceKeeper.h"
#include "Config.h"
#include "ConfigHome.h"
#include "KeptWindow.h"
#include "EventLoop.h"
#include "MainForm.h"
#include "OptionRow.h"
#include "PlotView.h"
#include "PlotWindow.h"
#include "PreferenceValues.h"
#include "ReceiveView.h"
#include "RecordingDialogs.h"
#include "StatusBar.h"
#include "TestUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLockFile>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class PreferenceKeeperTest : public ::testing::Test
{
protected:
    ConfigHome home;
    const QString file = PreferencesFile();
};

TEST_F(PreferenceKeeperTest, RestoresWhatWasRememberedButStartsNothing)
{
    TempDir dir;
    const fs::path capture = dir.path() / "capture.bin";
    TPreferences p = EveryValueChanged();
    p.captureFile = QString::fromStdString(capture.string());
    p.window = QRect(40, 30, 640, 480);
    ASSERT_EQ(SavePreferences(file, p, TPreferences()), TSettingsWrite::Written);
    ASSERT_EQ(
        PreferencesFile().toStdString(), (home.mapDir().parent_path() / "serialdesk.ini").string());

    KeptWindow w(file);
    const TfrmMain &f = *w.form;
    const TPort &port = *f.Port1;
    EXPECT_EQ(port.Port(), "COM100");
    EXPECT_EQ(port.PortNo(), 100);
    EXPECT_EQ(port.BaudRate(), br115200);
    EXPECT_EQ(port.Parity(), prEven);
    EXPECT_EQ(port.DataBits(), dbSeven);
    EXPECT_EQ(port.StopBits(), sbTwoStopBits);
    EXPECT_TRUE(port.CTSFlowControl() && port.DSRFlowControl());
    EXPECT_TRUE(port.OnOffOutFlowControl() && port.OnOffInFlowControl());
    EXPECT_FALSE(port.DTR());
    EXPECT_FALSE(port.RTS());
    EXPECT_FALSE(port.Opened());
    EXPECT_TRUE(f.stbStatus->chkReopen->isChecked());
    EXPECT_FALSE(f.ckbHexSend->isChecked());
    EXPECT_EQ(f.edtSendData->text(), p.sendText);
    EXPECT_EQ(f.edtSleep->text(), "0");
    EXPECT_FALSE(f.ckbHexShow->isChecked());
    // Kept, and idle while hex is not shown.
    EXPECT_TRUE(f.pnlExtras->chbAppendText->isChecked());
    EXPECT_FALSE(f.pnlExtras->chbAppendText->isEnabled());
    EXPECT_TRUE(f.chbViewFlag->isChecked());
    EXPECT_TRUE(f.chbAutoClear->isChecked());
    EXPECT_TRUE(f.chbSaveToFile->isChecked());
    EXPECT_TRUE(f.chbBinSave->isChecked());
    EXPECT_EQ(f.FileEdit->text(), p.captureFile);
    EXPECT_EQ(f.memReceive->FontPixels(), 16);
    EXPECT_EQ(QFontInfo(f.memReceive->font()).pixelSize(), 16);
    EXPECT_EQ(f.pos(), QPoint(40, 30));
    EXPECT_EQ(f.size(), QSize(640, 480));
    // Repeat sending never starts by itself, and the capture file waits for a send click.
    EXPECT_FALSE(f.chkRepeat->isChecked());
    EXPECT_FALSE(f.CaptureFileOpen());
    EXPECT_FALSE(fs::exists(capture));
    // The plot window, when it opens.
    w.form->btnPlot->click();
    const TPlotWindow &plot = *f.PlotWindow();
    EXPECT_EQ(plot.speSamples->value(), 25000);
    EXPECT_EQ(plot.cbAxis->currentText(), "固定");
    EXPECT_EQ(plot.speAxisMin->value(), -2.5);
    EXPECT_EQ(plot.speAxisMax->value(), 1013.25);
    EXPECT_EQ(plot.plot->ValueRange(), QCPRange(-2.5, 1013.25));
    // The settings dialog shows them.
    w.dialogs.user = [&](QDialog &) {
        EXPECT_EQ(w.cfg->cbPort->currentText(), "COM100");
        EXPECT_EQ(w.cfg->cbBaudRate->currentText(), "115200");
        EXPECT_TRUE(w.cfg->chHw->isChecked());
        EXPECT_TRUE(w.cfg->chSw->isChecked());
    };
    w.form->btnSetParam->click();
}

TEST_F(PreferenceKeeperTest, SavesWhatChangesOnItsOwn)
{
    KeptWindow w(file);
    TfrmMain &f = *w.form;
    f.ckbHexSend->setChecked(false);
    f.edtSendData->setText("AA 55");
    f.FileEdit->setText("/tmp/x.bin");
    f.stbStatus->chkReopen->setChecked(true);
    f.pnlExtras->chbAppendText->setChecked(true);
    f.resize(700, 500);
    // Ctrl+plus in the receive area.
    QKeyEvent larger(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier);
    QApplication::sendEvent(f.memReceive, &larger);
    ASSERT_TRUE(PumpUntil([&] { return LoadPreferences(file).sendText == "AA 55"; }));
    TPreferences saved = LoadPreferences(file);
    EXPECT_EQ(saved.receiveFontPixels, 13);
    EXPECT_FALSE(saved.hexSend);
    EXPECT_EQ(saved.captureFile, "/tmp/x.bin");
    EXPECT_TRUE(saved.reopen);
    EXPECT_TRUE(saved.appendText);
    EXPECT_EQ(saved.window->size(), QSize(700, 500));

    // In the plot window.
    f.btnPlot->click();
    TPlotWindow &plot = *f.PlotWindow();
    plot.speSamples->setValue(5000);
    plot.cbAxis->setCurrentText("固定");
    plot.speAxisMax->setValue(250);
    ASSERT_TRUE(PumpUntil([&] { return LoadPreferences(file).plotAxisMax == 250; }));
    saved = LoadPreferences(file);
    EXPECT_EQ(saved.plotSamples, 5000);
    EXPECT_EQ(saved.plotAxis, 1);

    // Through the settings dialog.
    w.dialogs.user = [&](QDialog &) {
        w.cfg->cbBaudRate->setCurrentText("115200");
        w.cfg->chHw->setChecked(true);
        w.cfg->CfgOK->click();
    };
    f.btnSetParam->click();
    ASSERT_TRUE(PumpUntil([&] { return LoadPreferences(file).baud == 115200; }));
    EXPECT_TRUE(LoadPreferences(file).rtsCts);

    // A typed speed is remembered as well, and comes back in the next window.
    w.dialogs.user = [&](QDialog &) {
        w.cfg->cbBaudRate->setEditText("250000");
        w.cfg->CfgOK->click();
    };
    f.btnSetParam->click();
    ASSERT_TRUE(PumpUntil([&] { return LoadPreferences(file).baud == 250000; }));
    EXPECT_EQ(KeptWindow(file).form->Port1->Speed(), 250000);

    // A text the interval does not take, or a huge paste, leaves what was remembered.
    f.edtSleep->setText("abc");
    f.edtSendData->setText(QString(TPreferences::MaxSendText + 1, u'A'));
    f.ckbHexShow->setChecked(false);
    ASSERT_TRUE(w.keeper.Save());
    saved = LoadPreferences(file);
    EXPECT_FALSE(saved.hexShow);
    EXPECT_EQ(saved.intervalMs, 200);
    EXPECT_EQ(saved.sendText, "");
}

TEST_F(PreferenceKeeperTest, CommandLineValuesHoldForThisRunOnly)
{
    TPreferences p;
    p.port = "COM3";
    p.baud = 19200;
    ASSERT_EQ(SavePreferences(file, p, TPreferences()), TSettingsWrite::Written);
    {
        KeptWindow w(file, { QString("COM7"), 115200 });
        EXPECT_EQ(w.form->Port1->Port(), "COM7");
        EXPECT_EQ(w.form->Port1->BaudRate(), br115200);
        w.form->ckbHexShow->setChecked(false);
        ASSERT_TRUE(w.keeper.Save());
        const TPreferences saved = LoadPreferences(file);
        EXPECT_EQ(saved.port, "COM3");
        EXPECT_EQ(saved.baud, 19200);
        EXPECT_FALSE(saved.hexShow);

        // What the user then chooses is the user's.
        w.dialogs.user = [&](QDialog &) {
            w.cfg->cbPort->setEditText("COM5");
            w.cfg->CfgOK->click();
        };
        w.form->btnSetParam->click();
        ASSERT_TRUE(w.keeper.Save());
        EXPECT_EQ(LoadPreferences(file).port, "COM5");
        EXPECT_EQ(LoadPreferences(file).baud, 19200);
    }
}

// A pasted hex dump of a million characters, sent: the history leaves it out, and neither it nor
// a history filled with the longest texts it keeps makes the file too large to be read back.
// (How the longest texts in the characters the file spells longest still fit is checked where
// the limits are set.)
TEST_F(PreferenceKeeperTest, NoSendMakesTheRememberedSettingsUnreadable)
{
    const TPreferences p = EveryValueChanged();
    ASSERT_EQ(SavePreferences(file, p, TPreferences()), TSettingsWrite::Written);
    QString dump;
    for (int i = 0; dump.size() < TPreferences::MaxSendText - 3; ++i)
        dump += QStringLiteral("%1 ").arg(i % 256, 2, 16, QChar(u'0')).toUpper();
    dump.chop(1);
    const qsizetype sends = TSendHistory::kTotalChars / dump.size() + 1;
    {
        KeptWindow w(file);
        TOptionRow &row = *w.form->pnlExtras;
        row.Sent("55 AA", true);
        row.Sent(QString(1'000'000, u'5'), true);
        EXPECT_TRUE(row.History().Entries().front().text == "55 AA");
        // Enough of them to fill the history to the most it holds in all.
        for (qsizetype i = 0; i < sends; ++i)
            row.Sent(dump + QString::number(i), true);
        ASSERT_TRUE(w.keeper.Save());
    }
    EXPECT_LT(fs::file_size(file.toStdString()), 1u << 20);
    TPreferences loaded = LoadPreferences(file);
    loaded.window = p.window;
    EXPECT_EQ(loaded, p);
    KeptWindow again(file);
    const auto &history = again.form->pnlExtras->History().Entries();
    ASSERT_FALSE(history.empty());
    EXPECT_TRUE(history.front().text == dump + QString::number(sends - 1));
}

// Whatever is at the settings file's place and is not read is put aside under a name of its own,
// said once, and never deleted; the program starts from the defaults and saves as usual.
TEST_F(PreferenceKeeperTest, AFileItDoesNotReadIsKeptAsideAndTheUserTold)
{
    const fs::path path = file.toStdString();
    const std::string tooLarge = "[port]\nbaud=57600\n" + std::string(1 << 20, '#') + "\n";
    struct Row
    {
        const char *name;
        std::function<void()> make;
        const char *why;
        fs::file_type type;
    };
    const Row rows[] = {
        { "too large", [&] { std::ofstream(path) << tooLarge; }, "大于 1 MiB",
            fs::file_type::regular },
        { "a folder", [&] { fs::create_directory(path); }, "不是普通文件",
            fs::file_type::directory },
        { "a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "不是普通文件",
            fs::file_type::fifo },
    };
    fs::create_directories(path.parent_path());
    int aside = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.make();
        KeptWindow w(file);
        ++aside;
        const QString keptAs
            = file + (aside == 1 ? ".unread" : ".unread." + QString::number(aside));
        EXPECT_EQ(w.form->Port1->BaudRate(), br9600);
        ASSERT_TRUE(PumpUntil([&] { return !w.dialogs.messages.empty(); }));
        Pump(std::chrono::milliseconds(50));
        EXPECT_EQ(w.dialogs.messages,
            (std::vector<RecordingDialogs::Shown> { { "串口调试",
                QStringLiteral("设置文件 %1 没有读取（%2），已改名为 %3 保留；本次从默认设置开始。")
                    .arg(file, row.why, keptAs),
                TDialogs::Icon::Warning } }));
        EXPECT_EQ(fs::symlink_status(keptAs.toStdString()).type(), row.type);
        w.form->ckbHexShow->setChecked(false);
        ASSERT_TRUE(w.keeper.Save());
        EXPECT_FALSE(LoadPreferences(file).hexShow);
        fs::remove(path);
    }
    EXPECT_EQ(ReadFile(file.toStdString() + ".unread"), tooLarge);

    // With every name for it taken, the file stays where it is, unread and unwritten.
    for (int i = 4; i <= 9; ++i)
        fs::create_directory(file.toStdString() + ".unread." + std::to_string(i));
    std::ofstream(path) << tooLarge;
    KeptWindow w(file);
    ASSERT_TRUE(PumpUntil([&] { return !w.dialogs.messages.empty(); }));
    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(w.dialogs.messages[0].text,
        QStringLiteral(
            "设置文件 %1 没有读取（大于 1 MiB），也无法改名保留；设置不会保存，直到把它移走。")
            .arg(file));
    w.form->ckbHexShow->setChecked(false);
    EXPECT_FALSE(w.keeper.Save());
    EXPECT_EQ(ReadFile(file.toStdString()), tooLarge);
}

// Another instance holding the file's lock never holds the window: the save gives up at once and
// is tried again a moment later.
TEST_F(PreferenceKeeperTest, ALockHeldElsewhereIsTriedAgainAMomentLater)
{
    KeptWindow w(file);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QLockFile lock(file + ".lock");
    ASSERT_TRUE(lock.tryLock(0));
    w.form->ckbHexShow->setChecked(false);
    EXPECT_FALSE(w.keeper.Save());
    EXPECT_TRUE(LoadPreferences(file).hexShow);
    lock.unlock();
    EXPECT_TRUE(PumpUntil([&] { return !LoadPreferences(file).hexShow; }));
}

TEST_F(PreferenceKeeperTest, AWindowOffEveryScreenComesBackCentred)
{
    TPreferences p;
    p.window = QRect(50000, -40000, 600, 450);
    ASSERT_EQ(SavePreferences(file, p, TPreferences()), TSettingsWrite::Written);
    KeptWindow w(file);
    const QRect screen = w.form->screen()->availableGeometry();
    EXPECT_EQ(w.form->size(), QSize(600, 450));
    EXPECT_EQ(QRect(w.form->pos(), w.form->size()).center(), screen.center());
}

} // namespace
