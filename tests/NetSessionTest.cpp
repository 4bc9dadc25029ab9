// A network port in the window: it connects while the window stays usable, the close button
// calls a connection off, new settings reach the server off the window's thread, and with
// "自动重连" a server that went away is tried again until it is back. Scripted servers on
// 127.0.0.1 play ser2net, held back where that matters.

#include "ConfigHome.h"
#include "EventLoop.h"
#include "Lamp.h"
#include "MainForm.h"
#include "RecordingDialogs.h"
#include "ScriptedServer.h"
#include "StatusBar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Replug = TStatusModel::Replug;

// A ser2net that answers every setting.
void ser2net(ScriptedServer &s, int fd)
{
    s.send(fd, Ser2netGreeting);
    s.answer(fd);
}

// A ser2net that says nothing until go is set.
ScriptedServer::Script heldBack(const std::atomic<bool> &go)
{
    return [&go](ScriptedServer &s, int fd) {
        while (!go && !s.stopping())
            std::this_thread::sleep_for(5ms);
        ser2net(s, fd);
    };
}

// A server that never agrees: an open on it waits out its five seconds.
void silent(ScriptedServer &s, int fd)
{
    s.idle(fd);
}

class NetSessionTest : public ::testing::Test
{
protected:
    NetSessionTest()
    {
        form->Port1->SetPort("COM50");
        form->show();
    }

    TPortSession &session() { return form->Session(); }

    // With "自动重连" checked, COM50 opens on a server that then goes away: its connection
    // closes and nothing listens at its port any more.
    void openAndLoseTheServer()
    {
        form->stbStatus->chkReopen->setChecked(true);
        auto server = std::make_unique<ScriptedServer>(ser2net);
        home.pin(50, server->url());
        form->btnOpen->click();
        ASSERT_TRUE(PumpUntil([&] { return session().Opened(); }));
        server.reset();
        ASSERT_TRUE(PumpUntil([&] { return !form->Port1->Opened(); }));
    }

    // act calls a connection under way off and starts another, to a server that says nothing
    // until the test lets it. The window's next turns come at once: one that joined the new
    // connection's thread would wait out its five seconds, and the port would not be connecting
    // any more when the test lets the server speak.
    void expectTheWindowFreeAfter(const std::function<void()> &act)
    {
        next = std::make_unique<ScriptedServer>(heldBack(go));
        home.pin(50, next->url());
        const size_t told = dialogs.messages.size();
        act();
        ASSERT_TRUE(session().Connecting());
        Pump(200ms);
        EXPECT_TRUE(session().Connecting());
        go = true;
        EXPECT_TRUE(PumpUntil([&] { return session().Opened(); }));
        EXPECT_EQ(dialogs.messages.size(), told);
    }

    ConfigHome home;
    RecordingDialogs dialogs;
    // Lets a held-back server speak; the one expectTheWindowFreeAfter connects to stays for the
    // rest of the test.
    std::atomic<bool> go { false };
    std::unique_ptr<ScriptedServer> next;
    std::unique_ptr<TfrmMain> form = std::make_unique<TfrmMain>(dialogs);
};

TEST_F(NetSessionTest, ANetworkPortConnectsWhileTheWindowStaysUsable)
{
    ScriptedServer server(heldBack(go));
    home.pin(50, server.url());
    form->btnOpen->click();
    // The click returned while the server had not said a word yet.
    EXPECT_TRUE(session().Connecting());
    EXPECT_EQ(form->shpComState->Color(), QColor(Qt::darkYellow));
    EXPECT_TRUE(form->stbStatus->lblPort->toolTip().startsWith("正在连接 COM50"))
        << form->stbStatus->lblPort->toolTip().toStdString();
    // Sending before the port is ready is what it always was.
    form->edtSendData->setText("01");
    form->btnSend->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "端口未打开。");

    go = true;
    ASSERT_TRUE(PumpUntil([&] { return session().Opened(); }));
    EXPECT_EQ(form->shpComState->Color(), QColor(Qt::red));
    EXPECT_EQ(dialogs.messages.size(), 1u);
    // New settings go to the server without holding the window (the session stays busy until
    // the event loop hears of the answers), then show as any do.
    session().ChangeSettings("COM50", [](TPort &port) { port.SetBaudRate(br115200); });
    EXPECT_TRUE(session().Busy());
    ASSERT_TRUE(PumpUntil([&] { return !session().Busy(); }));
    pcomm::LineState state;
    ASSERT_TRUE(form->Port1->ReadLineState(state));
    EXPECT_EQ(state.speed, 115200);
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(NetSessionTest, TheCloseButtonCallsAConnectionOffAtOnce)
{
    // A server that never agrees would hold an open for its five seconds.
    ScriptedServer server([](ScriptedServer &s, int fd) { s.idle(fd); });
    home.pin(50, server.url());
    form->btnOpen->click();
    ASSERT_TRUE(session().Connecting());
    Pump(100ms);
    const auto start = std::chrono::steady_clock::now();
    form->btnClose->click();
    // Waiting for the open would have taken the rest of its five seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_FALSE(session().Connecting());
    EXPECT_FALSE(form->Port1->Opened());
    EXPECT_EQ(form->shpComState->Color(), QColor(Qt::blue));
    Pump(100ms);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(NetSessionTest, AServerThatWentAwayIsTriedAgainUntilItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(openAndLoseTheServer());
    const TStatusModel &status = form->stbStatus->Model();
    EXPECT_EQ(status.ReplugState(), Replug::Waiting);
    EXPECT_TRUE(status.ReplugText().startsWith("等待重新连接，下次尝试 "))
        << status.ReplugText().toStdString();
    // The pin goes meanwhile: the next try says so, and the number is never taken as a device
    // of the fixed ranges.
    std::filesystem::remove(home.mapDir() / "com50");
    ASSERT_TRUE(PumpUntil([&] { return status.ReplugState() == Replug::WaitingForPin; }));
    EXPECT_EQ(status.ReplugText().toStdString(), "等待端口链接 com50 重新建立…");
    EXPECT_FALSE(form->Port1->Opened());

    // Back, at a new address the pin now names: the next try connects.
    ScriptedServer back(ser2net);
    home.pin(50, back.url());
    EXPECT_TRUE(PumpUntil([&] { return session().Opened(); }, 15s));
    EXPECT_EQ(status.ReplugState(), Replug::Reopened);
    // One message: the one that said the port went away.
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(NetSessionTest, TryingAgainStopsWhenTheUserSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(openAndLoseTheServer());
    ASSERT_EQ(form->stbStatus->Model().ReplugState(), Replug::Waiting);
    form->stbStatus->chkReopen->setChecked(false);
    EXPECT_EQ(form->stbStatus->Model().ReplugState(), Replug::None);
    ScriptedServer back(ser2net);
    home.pin(50, back.url());
    Pump(2500ms);
    EXPECT_FALSE(form->Port1->Opened());
}

TEST_F(NetSessionTest, NewSettingsWhileConnectingLeaveTheWindowFree)
{
    ScriptedServer first(silent);
    home.pin(50, first.url());
    form->btnOpen->click();
    ASSERT_TRUE(session().Connecting());
    expectTheWindowFreeAfter([&] {
        session().ChangeSettings("COM50", [](TPort &port) { port.SetBaudRate(br115200); });
    });
    pcomm::LineState state;
    ASSERT_TRUE(form->Port1->ReadLineState(state));
    EXPECT_EQ(state.speed, 115200);
}

TEST_F(NetSessionTest, OpeningWhileAServerIsTriedAgainLeavesTheWindowFree)
{
    ASSERT_NO_FATAL_FAILURE(openAndLoseTheServer());
    ScriptedServer retried(silent);
    home.pin(50, retried.url());
    ASSERT_TRUE(PumpUntil([&] { return session().Connecting(); }));
    expectTheWindowFreeAfter([&] { form->btnOpen->click(); });
}

} // namespace
