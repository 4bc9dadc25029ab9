// The port session without a window: what it does to the port, and what it tells the window, in
// the order the window must show it (the state first, then the box).

#include "BackendScope.h"
#include "ConfigHome.h"
#include "EventLoop.h"
#include "PCommFake.h"
#include "PortSession.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using Replug = TStatusModel::Replug;

class PortSessionTest : public ::testing::Test
{
protected:
    PortSessionTest()
    {
        QObject::connect(&session, &TPortSession::StateChanged,
            [this] { events.push_back(session.Port().Opened() ? "open" : "closed"); });
        QObject::connect(&session, &TPortSession::Closed,
            [this](bool wasOpen) { events.push_back(wasOpen ? "ended" : "ended-closed"); });
        QObject::connect(&session, &TPortSession::CountsReset, [this] { events.push_back("counts"); });
        QObject::connect(&session, &TPortSession::Tell, [this](const QString &text, TPortSession::Note note) {
            static const char *kinds[] = { "plain", "warning", "note" };
            events.push_back(std::string(kinds[int(note)]) + ": " + text.toStdString());
        });
    }

    std::shared_ptr<pcomm::RecordingBackend> fake = std::make_shared<pcomm::RecordingBackend>();
    BackendScope scope { fake };
    TPortSession session;
    std::vector<std::string> events;
};

TEST_F(PortSessionTest, AFailedOpenShowsTheClosedStateThenSaysWhy)
{
    fake->Script("sio_open", { SIO_BUSY });
    session.Open();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "closed");
    EXPECT_EQ(events[1].rfind("plain: 端口不存在或者被占用！\n", 0), 0u) << events[1];
}

TEST_F(PortSessionTest, AnOpenShowsTheStateBeforeNamingWhatTheDeviceDidNotTake)
{
    session.Port().SetDataBits(dbSeven);
    fake->Script("sio_ioctl", { SIO_REFUSED, SIO_REFUSED, SIO_REFUSED });
    session.Open();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "counts");
    EXPECT_EQ(events[1], "open");
    EXPECT_EQ(events[2].rfind("warning: ", 0), 0u);
    EXPECT_NE(events[2].find("数据位 7（实际 8）"), std::string::npos) << events[2];
    // Opening an open port again does nothing and says nothing.
    events.clear();
    session.Open();
    EXPECT_TRUE(events.empty());
}

TEST_F(PortSessionTest, ClosingEndsATransferAndSaysHowFarItGotAfterTheState)
{
    session.SetTransferStop([] { return QStringLiteral("文件发送中止：已发出 5 字节，共 9 字节。"); });
    session.Open();
    events.clear();
    session.Close();
    EXPECT_EQ(events, (std::vector<std::string> { "ended", "closed",
                          "warning: 端口已关闭，文件发送中止：已发出 5 字节，共 9 字节。" }));
    // Closing a closed port ends what the close button ends, without a word.
    events.clear();
    session.Close();
    EXPECT_EQ(events, (std::vector<std::string> { "ended-closed", "closed" }));
}

TEST_F(PortSessionTest, ADeviceThatGoesAwayIsClosedOnceWithOneMessage)
{
    session.Open();
    fake->Script("sio_iqueue", { SIO_GONE });
    session.Port().InQueue(); // a call finds the device gone
    ASSERT_TRUE(session.Port().DeviceGone());
    events.clear();
    session.DeviceGone();
    session.DeviceGone();
    EXPECT_FALSE(session.Port().Opened());
    EXPECT_EQ(events, (std::vector<std::string> { "ended", "closed",
                          "warning: 端口已断开，设备可能已被拔出。" }));
}

TEST_F(PortSessionTest, ARenameReleasesTheOldPortBeforeTheNewOneOpens)
{
    session.Open();
    fake->ClearCalls();
    session.ChangeSettings("COM2", [](TPort &port) { port.SetPort("COM2"); });
    ASSERT_TRUE(session.Port().Opened());
    const std::vector<pcomm::Call> calls = fake->Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], (pcomm::Call { "sio_flush", { 1, SIO_FLUSH_BOTH } }));
    EXPECT_EQ(calls[1], (pcomm::Call { "sio_close", { 1 } }));
    EXPECT_EQ(calls[2], (pcomm::Call { "sio_open", { 2 } }));
}

// "自动重连" follows what named the device when the port opened. COM1 is pinned; its pin is
// removed before the device goes, or after: either way the reopen waits for the pin, says so, and
// never takes what the fixed ranges name for COM1 (/dev/ttyS0; the recording library stands in
// for it, so nothing real is opened), and a pin made again is followed.
TEST_F(PortSessionTest, AReopenWaitsForAPinThatIsGoneWhicheverWentFirst)
{
    ConfigFolder config;
    const fs::path map = pcomm::DefaultPortMapDir();
    fs::create_directories(map);
    // Only their being there counts: the recording library opens nothing.
    const fs::path adapter = config.path() / "adapter";
    const fs::path again = config.path() / "adapter-again";
    std::ofstream(adapter).put('\n');
    std::ofstream(again).put('\n');
    session.SetReopen(true);
    for (const bool pinFirst : { true, false }) {
        SCOPED_TRACE(pinFirst ? "the pin goes, then the device" : "the device goes, then the pin");
        PinPort(map, 1, adapter);
        session.Open();
        ASSERT_TRUE(session.Port().Opened());
        fake->ClearCalls();
        const auto unpin = [&] { fs::remove(map / "com1"); };
        if (pinFirst)
            unpin();
        fake->Script("sio_iqueue", { SIO_GONE });
        session.Port().InQueue();
        session.DeviceGone();
        if (!pinFirst)
            unpin();
        EXPECT_TRUE(
            PumpUntil([&] { return session.Status().ReplugState() == Replug::WaitingForPin; }));
        Pump(100ms);
        EXPECT_TRUE(fake->Calls("sio_open").empty());
        EXPECT_EQ(session.Status().ReplugText().toStdString(), "等待端口链接 com1 重新建立…");

        PinPort(map, 1, again);
        EXPECT_TRUE(PumpUntil([&] { return session.Port().Opened(); }));
        EXPECT_EQ(session.Status().ReplugState(), Replug::Reopened);
        session.Close();
    }
}

} // namespace
