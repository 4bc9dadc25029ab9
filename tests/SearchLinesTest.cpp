// The search row over the receive area, and the DTR and RTS toggles of the status bar: the
// search itself on paragraphs handed to it, then the window with a pseudo-terminal (no modem
// lines) and with the recording fake.

#include "BackendScope.h"
#include "ConfigHome.h"
#include "EventLoop.h"
#include "LineToggles.h"
#include "MainForm.h"
#include "PCommFake.h"
#include "PtyWindow.h"
#include "ReceiveSearch.h"
#include "ReceiveView.h"
#include "RecordingDialogs.h"
#include "ScriptedServer.h"
#include "SearchRow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct Piece
{
    const char16_t *text;
    bool continuation = false;
};

// Lays the pieces out as a document does, one position for each paragraph's separator.
std::vector<TSearchMatch> find(const QString &pattern, bool hex, std::vector<Piece> pieces)
{
    std::optional<TReceiveSearch> search = TReceiveSearch::Make(pattern, hex);
    if (!search)
        return {};
    int position = 0;
    for (const Piece &p : pieces) {
        const QStringView text(p.text);
        search->Add(position, text, p.continuation);
        position += int(text.size()) + 1;
    }
    return search->Finish();
}

TEST(ReceiveSearch, FindsTextsAndBytesWhereverTheDisplayBreaksThem)
{
    struct Row
    {
        const char *name;
        const char16_t *pattern;
        bool hex;
        std::vector<Piece> pieces;
        std::vector<TSearchMatch> found;
    };
    const Row rows[] = {
        { "text in any case, not overlapping", u"aba", false, { { u"xABAbaba" } },
            { { 1, 4 }, { 5, 8 } } },
        { "text across the pieces of one long line", u"hello", false,
            { { u"say hel" }, { u"lo", true } }, { { 4, 10 } } },
        { "text never across a line break", u"hello", false, { { u"say hel" }, { u"lo" } }, {} },
        { "bytes whatever the spaces and line breaks", u"55aa 03", true,
            { { u"01 55 " }, { u"" }, { u"AA   " }, { u"03 04" } }, { { 3, 16 } } },
        { "a pair split between two pieces of a line", u"55 AA", true,
            { { u"01 5" }, { u"5 AA", true } }, { { 3, 9 } } },
        { "over the labels of numbered lines", u"AA 0D 03", true,
            { { u"00001RX:  55 AA 0D " }, { u"00002RX:  03" } }, { { 13, 32 } } },
        { "words of three digits are no bytes", u"55 AA", true, { { u"55 AAA 55 AA" } },
            { { 7, 12 } } },
        { "a byte pattern is not a text", u"55 AA", true, { { u"55AA" } }, {} },
        { "a pattern that starts again within what matched", u"55 55 AA", true,
            { { u"55 55 55 AA" } }, { { 3, 11 } } },
        { "repetitive bytes, not overlapping", u"FF FF", true, { { u"FF FF FF FF FF" } },
            { { 0, 5 }, { 6, 11 } } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = find(QString::fromUtf16(row.pattern), row.hex, row.pieces);
        ASSERT_EQ(found.size(), row.found.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].start, row.found[i].start) << i;
            EXPECT_EQ(found[i].end, row.found[i].end) << i;
        }
    }
    for (const char *bad : { "", "5", "55 A", "55 GG", "0x55" })
        EXPECT_FALSE(TReceiveSearch::Make(bad, true)) << bad;
    EXPECT_FALSE(TReceiveSearch::Make("", false));
}

TEST(SearchResults, FollowTheAreaAsItDropsAndGrows)
{
    TSearchResults r;
    r.Reset({ { 0, 2 }, { 10, 12 }, { 20, 22 } }, 5);
    EXPECT_EQ(r.Current(), 1);
    // The oldest eleven characters go: the first two matches with them.
    r.Edited(0, 11, 0);
    ASSERT_EQ(r.Count(), 1);
    EXPECT_EQ(r.Matches()[0], (TSearchMatch { 9, 11 }));
    EXPECT_EQ(r.Current(), 0);
    // Searched again from 5 on: the current match stays the one it was.
    r.Replace(5, { { 9, 11 }, { 30, 32 } });
    EXPECT_EQ(r.Count(), 2);
    EXPECT_EQ(r.Current(), 0);
    r.Previous();
    EXPECT_EQ(r.Current(), 1);
    EXPECT_EQ(r.Within(12, 31), std::make_pair(1, 2));
    r.Edited(0, 40, 0);
    EXPECT_EQ(r.Count(), 0);
    EXPECT_EQ(r.Current(), -1);
}

class SearchWindowTest : public PtyWindowTest
{
protected:
    SearchWindowTest() { open(); }

    QString shown() const { return form->memReceive->ReceivedText(); }
    void deviceSays(std::string_view bytes)
    {
        const QString before = shown();
        dev.send(bytes);
        ASSERT_TRUE(PumpUntil([&] { return shown() != before; }));
        form->memReceive->Flush();
    }
    QString count() const { return form->pnlSearch->lblMatches->text(); }
};

TEST_F(SearchWindowTest, FindsBytesSplitBetweenChunksAndALineBreakTillTheScrollBackDropsThem)
{
    TSearchRow &row = *form->pnlSearch;
    EXPECT_TRUE(row.isHidden());
    // The hex display breaks its line after a carriage return.
    deviceSays("\x01\x55\xAA\x0D");
    deviceSays("\x03\x04");
    ASSERT_EQ(shown(), "01 55 AA 0D \n03 04 ");

    QShortcut *ctrlF = nullptr;
    for (QShortcut *s : form->findChildren<QShortcut *>())
        if (s->key() == QKeySequence(QKeySequence::Find))
            ctrlF = s;
    ASSERT_TRUE(ctrlF);
    emit ctrlF->activated();
    ASSERT_TRUE(row.isVisible());
    row.chkSearchHex->setChecked(true);
    // Looked for once typing pauses.
    row.edtSearch->setText("aa 0d03");
    EXPECT_TRUE(count().isEmpty());
    EXPECT_TRUE(PumpUntil([&] { return count() == "1 / 1"; }));
    EXPECT_EQ(form->memReceive->SelectedText(), "AA 0D \n03");

    // What arrives later is found too, and the match the user looks at stays current.
    deviceSays("\xAA\x0D\x03");
    row.CatchUp();
    EXPECT_EQ(count(), "1 / 2");
    row.btnNext->click();
    EXPECT_EQ(count(), "2 / 2");
    ASSERT_EQ(form->memReceive->Marks().size(), 2u);
    EXPECT_TRUE(form->memReceive->Marks()[1].current);

    // The first line goes, and the match that began in it.
    form->memReceive->SetScrollbackLimit(1);
    form->memReceive->Flush();
    ASSERT_EQ(shown(), "03 04 AA 0D 03 ");
    EXPECT_EQ(count(), "1 / 1");
    EXPECT_EQ(form->memReceive->SelectedText(), "AA 0D 03");

    row.edtSearch->setText("55 A");
    row.SearchNow();
    EXPECT_EQ(count(), "无效的十六进制数");
    row.btnCloseSearch->click();
    EXPECT_TRUE(row.isHidden());
    EXPECT_TRUE(form->memReceive->Marks().empty());
}

TEST_F(PtyWindowTest, LineTogglesAreDisabledWithoutModemLines)
{
    QToolButton *dtr = form->pnlLines->btnDtr;
    EXPECT_FALSE(dtr->isEnabled());
    EXPECT_EQ(dtr->toolTip(), "端口未打开");
    open();
    for (QToolButton *b : { dtr, form->pnlLines->btnRts }) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_TRUE(b->toolTip().contains("没有调制解调器控制线")) << b->toolTip().toStdString();
    }
}

class LineTogglesTest : public ::testing::Test
{
protected:
    LineTogglesTest()
    {
        form.btnOpen->click();
        fake->ClearCalls();
    }

    std::vector<pcomm::Call> lineCalls() const
    {
        std::vector<pcomm::Call> calls;
        for (const pcomm::Call &call : fake->Calls())
            if (call.fn == "sio_DTR" || call.fn == "sio_RTS" || call.fn == "SetLines")
                calls.push_back(call);
        return calls;
    }
    bool idle()
    {
        return PumpUntil([&] { return !form.Session().Busy(); });
    }

    std::shared_ptr<pcomm::RecordingBackend> fake = std::make_shared<pcomm::RecordingBackend>();
    BackendScope scope { fake };
    RecordingDialogs dialogs;
    TfrmMain form { dialogs };
    TLineToggles &lines = *form.pnlLines;
};

TEST_F(LineTogglesTest, AClickSetsTheLineAndARefusalIsTold)
{
    ASSERT_TRUE(lines.btnDtr->isEnabled());
    EXPECT_TRUE(lines.btnDtr->isChecked());
    lines.btnDtr->click();
    EXPECT_EQ(lineCalls(), (std::vector<pcomm::Call> { { "sio_DTR", { 1, 0 }, "" } }));
    EXPECT_FALSE(lines.btnDtr->isChecked());
    EXPECT_FALSE(form.Port1->DTR());
    EXPECT_TRUE(dialogs.messages.empty());

    fake->Script("sio_RTS", { SIO_REFUSED });
    lines.btnRts->click();
    // The device kept RTS on: the toggle shows it, and the user hears of it.
    EXPECT_TRUE(lines.btnRts->isChecked());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.contains("RTS")) << dialogs.messages[0].text.toStdString();
}

TEST_F(LineTogglesTest, APulseTakesItsLengthOffTheWindowsThread)
{
    lines.SetPulseMs(150);
    EXPECT_TRUE(lines.Menus()[0]->actions().front()->text().contains("150"));
    lines.Pulse(TModemOutput::Dtr);
    // Busy meanwhile, and the window goes on.
    EXPECT_FALSE(lines.btnDtr->isEnabled());
    ASSERT_TRUE(idle());
    const std::vector<pcomm::Call> calls = lineCalls();
    ASSERT_EQ(calls,
        (std::vector<pcomm::Call> { { "sio_DTR", { 1, 0 }, "" }, { "sio_DTR", { 1, 1 }, "" } }));
    EXPECT_GE(calls[1].at - calls[0].at, 150ms);
    EXPECT_TRUE(lines.btnDtr->isEnabled());
    EXPECT_TRUE(lines.btnDtr->isChecked());
}

TEST_F(LineTogglesTest, TheEsp32ResetPlaysEsptoolsOrder)
{
    lines.ResetIntoBootLoader();
    ASSERT_TRUE(idle());
    const std::vector<pcomm::Call> calls = lineCalls();
    // Both lines of a step in one call: the board never sees DTR and RTS on between the steps.
    ASSERT_EQ(calls,
        (std::vector<pcomm::Call> { { "SetLines", { 1, 0, 1 }, "" },
            { "SetLines", { 1, 1, 0 }, "" }, { "sio_DTR", { 1, 0 }, "" } }));
    EXPECT_GE(calls[1].at - calls[0].at, 100ms);
    EXPECT_GE(calls[2].at - calls[1].at, 50ms);
    EXPECT_FALSE(lines.btnDtr->isChecked());
    EXPECT_FALSE(lines.btnRts->isChecked());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(LineTogglesTest, ClosingThePortCallsAPulseOff)
{
    lines.SetPulseMs(10000);
    lines.Pulse(TModemOutput::Rts);
    const auto start = std::chrono::steady_clock::now();
    form.btnClose->click();
    EXPECT_FALSE(form.Port1->Opened());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(lines.btnRts->toolTip(), "端口未打开");
}

// A ser2net that takes 300 ms over every answer: the toggles never hold the window.
TEST(LineTogglesNet, ASlowServerNeverHoldsTheWindow)
{
    ScriptedServer server([](ScriptedServer &s, int fd) {
        s.send(fd, Ser2netGreeting);
        s.answer(fd, -1, 300ms);
    });
    ConfigHome home;
    home.pin(50, server.url());
    RecordingDialogs dialogs;
    TfrmMain form(dialogs);
    form.Port1->SetPort("COM50");
    form.btnOpen->click();
    ASSERT_TRUE(PumpUntil([&] { return form.Session().Opened(); }));
    TLineToggles &lines = *form.pnlLines;
    ASSERT_TRUE(lines.btnDtr->isEnabled());
    ASSERT_TRUE(lines.btnDtr->isChecked());

    auto start = std::chrono::steady_clock::now();
    lines.btnDtr->click();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(lines.btnRts->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !form.Session().Busy(); }));
    EXPECT_TRUE(lines.btnDtr->isEnabled());
    EXPECT_FALSE(lines.btnDtr->isChecked());
    // New settings from the dialog keep them waiting too.
    form.Session().ChangeSettings("COM50", [](TPort &port) { port.SetBaudRate(br115200); });
    EXPECT_FALSE(lines.btnDtr->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !form.Session().Busy(); }));

    start = std::chrono::steady_clock::now();
    lines.ResetIntoBootLoader();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(lines.btnDtr->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !form.Session().Busy(); }));
    EXPECT_FALSE(lines.btnDtr->isChecked());
    EXPECT_FALSE(lines.btnRts->isChecked());
    EXPECT_TRUE(dialogs.messages.empty());
}

} // namespace
