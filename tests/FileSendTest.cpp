// Sending a file from the window to a pseudo-terminal pinned as COM1: byte-exact to a device that
// reads slowly while the window goes on receiving, a file that changes on the way, the ways a
// transfer ends half-way, and files that cannot be sent.

#include "FileSend.h"
#include "EventLoop.h"
#include "OptionRow.h"
#include "Pattern.h"
#include "PortMapFixture.h"
#include "PortWriter.h"
#include "PtyWindow.h"
#include "ReceiveView.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using Icon = TDialogs::Icon;
using Shown = RecordingDialogs::Shown;

class FileSendTest : public PtyWindowTest
{
protected:
    FileSendTest() { open(); }

    TOptionRow &row() { return *form->pnlExtras; }

    // A file of the simulator's pattern, whose every byte tells its offset.
    std::string makeFile(const fs::path &file, size_t size)
    {
        std::string bytes = PatternBytes(0, size);
        std::ofstream(file, std::ios::binary) << bytes;
        return bytes;
    }

    void sendFile(const fs::path &file)
    {
        dialogs.nextFileName = QString::fromStdString(file.string());
        row().btnSendFile->click();
    }

    bool sending() { return row().FileSending(); }

    TempDir dir;
};

TEST_F(FileSendTest, ArrivesByteExactAtASlowReaderWhileTheWindowGoesOnReceiving)
{
    const fs::path file = dir.path() / "firmware.bin";
    const std::string bytes = makeFile(file, 3 << 20);
    std::atomic<bool> shown { false };
    std::string got;
    std::thread device([&] {
        bool spoke = false;
        while (got.size() < bytes.size()) {
            const std::string part
                = dev.receive(std::min<size_t>(1000, bytes.size() - got.size()), 10s);
            if (part.empty())
                return;
            got += part;
            std::this_thread::sleep_for(100us);
            // A third of the way in the device answers, and reads on once the window showed it.
            if (!spoke && got.size() >= bytes.size() / 3) {
                spoke = true;
                dev.send("\x55");
                Eventually([&] { return shown.load(); }, 30s);
            }
        }
    });
    sendFile(file);
    EXPECT_EQ(row().btnSendFile->text(), "取消发送");
    EXPECT_TRUE(row().pbSendFile->isVisible());
    EXPECT_TRUE(PumpUntil([&] { return form->memReceive->ReceivedText() == "55 "; }, 30s));
    EXPECT_TRUE(sending());
    EXPECT_GT(row().pbSendFile->value(), 0);
    EXPECT_LT(row().pbSendFile->value(), 1000);
    shown = true;
    EXPECT_TRUE(PumpUntil([&] { return !sending(); }, 60s));
    device.join();
    ASSERT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes) << "first difference at byte "
                              << std::mismatch(got.begin(), got.end(), bytes.begin()).first
            - got.begin();
    EXPECT_EQ(row().btnSendFile->text(), "发送文件");
    EXPECT_FALSE(row().pbSendFile->isVisible());
    EXPECT_EQ(dialogs.messages,
        (std::vector<Shown> {
            { "串口调试", "文件发送完成：已发出 3145728 字节。", Icon::Information } }));
}

TEST_F(FileSendTest, AFileThatChangesOnTheWaySendsTheSizeItHadAndSaysSo)
{
    const size_t size = 1 << 20;
    const size_t held = 256 << 10;
    struct Row
    {
        const char *name;
        std::function<void(const fs::path &)> change;
        size_t sent;
        QString said;
    };
    const Row rows[] = {
        { "grows, as a log being written",
            [](const fs::path &file) {
                std::ofstream(file, std::ios::binary | std::ios::app) << std::string(65536, 'G');
            },
            size,
            "文件在发送时有改动：已按开始时的大小发出 1048576 字节，文件现在有 1114112 字节。" },
        { "is cut short", [&](const fs::path &file) { fs::resize_file(file, size / 2); }, size / 2,
            "文件在发送时变短了：只发出 524288 字节，开始时共 1048576 字节。" },
        { "is rewritten in place",
            [&](const fs::path &file) {
                // Later than the file's last change by more than the clock's grain.
                std::this_thread::sleep_for(50ms);
                std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
                f.seekp(size - 4096);
                f << std::string(4096, 'R');
            },
            size,
            "文件在发送时有改动：已按开始时的大小发出 1048576 字节，文件现在有 1048576 字节。" },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        dialogs.messages.clear();
        const fs::path file = dir.path() / "changing.bin";
        const std::string bytes = makeFile(file, size);
        sendFile(file);
        // The device holds the transfer a quarter of the way while the file changes.
        std::string got;
        ASSERT_TRUE(PumpUntil([&] {
            got += dev.receive(held - got.size(), 10ms);
            return got.size() == held;
        }));
        r.change(file);
        ASSERT_TRUE(PumpUntil(
            [&] {
                got += dev.receive(size, 10ms);
                return !sending();
            },
            60s));
        got += dev.receive(size, 300ms);
        ASSERT_EQ(got.size(), r.sent);
        EXPECT_TRUE(got.substr(0, held) == bytes.substr(0, held));
        EXPECT_EQ(dialogs.messages, (std::vector<Shown> { { "串口调试", r.said, Icon::Warning } }));
    }
}

TEST_F(FileSendTest, EndingHalfWaySaysHowMuchWentOut)
{
    const size_t size = 1 << 20;
    const size_t read = 256 << 10;
    struct Row
    {
        const char *name;
        std::function<void()> end;
        const char *firstWords; // of the transfer's message; none for a cancel
    };
    const Row rows[] = {
        { "cancel", [&] { row().btnSendFile->click(); }, nullptr },
        { "the close button", [&] { form->btnClose->click(); }, "端口已关闭，" },
        { "the device going away",
            [&] {
                dev.hangUp();
                ASSERT_TRUE(PumpUntil([&] { return !form->Port1->Opened(); }));
            },
            "端口已断开，设备可能已被拔出。\n" },
        { "opening again before the window heard the device went away",
            [&] {
                dev.hangUp();
                for (int i = 0; i < 500 && !form->Port1->DeviceGone(); ++i)
                    std::this_thread::sleep_for(10ms);
                ASSERT_TRUE(form->Port1->DeviceGone());
                dev = PtyDevice();
                map.pin(1, dev.slavePath());
                form->btnOpen->click();
                ASSERT_TRUE(form->Port1->Opened());
                EXPECT_FALSE(form->Port1->DeviceGone());
            },
            "端口已断开，设备可能已被拔出。\n" },
    };
    row().chbShowSent->setChecked(true);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        if (!form->Port1->Opened()) {
            dev = PtyDevice();
            map.pin(1, dev.slavePath());
            open();
        }
        dialogs.messages.clear();
        const fs::path file = dir.path() / "half.bin";
        const std::string bytes = makeFile(file, size);
        sendFile(file);
        // The device takes a quarter and then stops reading, so the file cannot finish.
        std::string got;
        ASSERT_TRUE(PumpUntil([&] {
            got += dev.receive(read - got.size(), 10ms);
            return got.size() == read;
        }));
        r.end();
        EXPECT_FALSE(sending());
        EXPECT_EQ(row().btnSendFile->text(), "发送文件");
        // Among the received lines: where it began, and how it ended with what went out.
        const QString lines
            = QString("TX:  开始发送文件 %1，共 1048576 字节。\nTX:  文件发送%2：已发出 ")
                  .arg(QString::fromStdString(file.string()), r.firstWords ? "中止" : "已取消");
        EXPECT_TRUE(PumpUntil([&] { return form->memReceive->ReceivedText().contains(lines); }))
            << form->memReceive->ReceivedText().right(300).toStdString();
        if (!r.firstWords) {
            // Nothing more goes out of the file, and the port is free for what comes next.
            EXPECT_TRUE(dialogs.messages.empty());
            got += dev.receive(size, 300ms);
            EXPECT_LT(got.size(), size);
            EXPECT_TRUE(got == bytes.substr(0, got.size()));
            form->ckbHexSend->setChecked(true);
            form->edtSendData->setText("7E");
            form->btnSend->click();
            EXPECT_EQ(dev.receive(1), "\x7E");
            continue;
        }
        Pump(100ms);
        ASSERT_GE(dialogs.messages.size(), 1u);
        const Shown &shown = dialogs.messages[0];
        EXPECT_EQ(shown.icon, Icon::Warning);
        const QRegularExpressionMatch m = QRegularExpression(
            QString(r.firstWords) + "文件发送中止：已发出 (\\d+) 字节，共 1048576 字节。")
                                              .match(shown.text);
        ASSERT_TRUE(m.hasMatch()) << shown.text.toStdString();
        EXPECT_GE(m.captured(1).toULongLong(), read);
        EXPECT_LT(m.captured(1).toULongLong(), size);
        // One box says why the port closed and what the transfer got done.
        EXPECT_EQ(dialogs.messages.size(), 1u);
    }
}

TEST_F(FileSendTest, AFileThatCannotBeSentSaysSoOnceAndSendsNothing)
{
    const fs::path empty = dir.path() / "empty.bin";
    std::ofstream(empty).flush();
    const struct
    {
        fs::path file;
        const char *why; // nullptr: it can be sent, and is at once
    } rows[] = {
        { dir.path() / "missing.bin", "文件不存在" },
        { dir.path(), "不是普通文件" },
        { "/dev/zero", "不是普通文件" },
        { empty, nullptr },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        dialogs.messages.clear();
        sendFile(row.file);
        EXPECT_FALSE(sending());
        if (row.why) {
            EXPECT_EQ(dialogs.messages,
                (std::vector<Shown> { { "串口调试",
                    QString("无法读取文件 %1：%2。")
                        .arg(QString::fromStdString(row.file.string()), row.why),
                    Icon::Warning } }));
        } else {
            EXPECT_EQ(dialogs.messages,
                (std::vector<Shown> {
                    { "串口调试", "文件发送完成：已发出 0 字节。", Icon::Information } }));
        }
    }
    EXPECT_EQ(dev.receive(1, 100ms), "");

    // Cancelling the file dialog does nothing; a closed port is said before any dialog shows.
    dialogs.fileDialogs.clear();
    sendFile("");
    EXPECT_FALSE(sending());
    form->btnClose->click();
    dialogs.messages.clear();
    sendFile(empty);
    EXPECT_EQ(
        dialogs.messages, (std::vector<Shown> { { "提示", "端口未打开。", Icon::Information } }));
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs.fileDialogs[0].first, "选择要发送的文件");
}

// The window may hear of blocks that a vanished device failed before it hears that the device
// went away; the transfer must not pass for complete then. After a block that went out short
// nothing more is handed over, and only the port's close ends the transfer.
TEST(FileSendBlocks, AfterABlockCutShortNothingMoreGoesAndTheTransferIsNeverOverByItself)
{
    PtyDevice dev;
    PortMapFixture map;
    map.pin(1, dev.slavePath());
    TPort port;
    port.SetUseThread(false);
    ASSERT_TRUE(port.Open());
    TPortWriter writer(port, {});
    TempDir dir;
    const fs::path file = dir.path() / "half.bin";
    std::ofstream(file, std::ios::binary) << PatternBytes(0, 1 << 20);
    TFileSend send(QString::fromStdString(file.string()), writer, [] {});
    send.Feed();
    EXPECT_EQ(dev.receive(TFileSend::kBlockBytes), PatternBytes(0, TFileSend::kBlockBytes));
    dev.hangUp();
    // The window feeds at every block's news; here, as fast as it may.
    for (int i = 0; i < 300; ++i) {
        send.Feed();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(Eventually([&] { return writer.Idle(); }));
    send.Feed();
    EXPECT_FALSE(send.Over());
    EXPECT_LT(send.Sent(), send.Total());
}

} // namespace
