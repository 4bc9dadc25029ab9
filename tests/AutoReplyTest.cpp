// Automatic replies: patterns with wildcards, exact or at the start, text without its line
// ending; the first rule that matches answers once per frame, after its delay; more than a hundred
// replies in a second stop replying; a file that is not a reply file changes nothing. Then in the
// window over a pseudo-terminal: a request answered with its checksum, and a loopback stopped.

#include "AutoReply.h"
#include "EventLoop.h"
#include "OptionRow.h"
#include "PtyWindow.h"
#include "ReplyPanel.h"
#include "StatusBar.h"

#include "TestUtil.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

void PrintTo(const TReplyRule &r, std::ostream *out)
{
    *out << '{' << r.name.toStdString() << ": " << r.match.toStdString() << " -> "
         << r.reply.toStdString() << '}';
}

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

std::vector<uint8_t> bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

TReplyRule rule(
    const QString &match, bool matchHex, bool startsWith, const QString &reply, int delayMs = 0)
{
    TReplyRule r;
    r.match = match;
    r.matchHex = matchHex;
    r.startsWith = startsWith;
    r.reply = reply;
    r.replyHex = false;
    r.delayMs = delayMs;
    return r;
}

TEST(ReplyRules, PatternsMatchWithWildcardsExactlyOrAtTheStart)
{
    struct Row
    {
        const char *name;
        TReplyRule rule;
        TTextEncoding encoding;
        std::string frame;
        bool matches;
    };
    const auto hex = [](const char *match, bool starts) { return rule(match, true, starts, "x"); };
    const auto text
        = [](const QString &match, bool starts) { return rule(match, false, starts, "x"); };
    const QString heat = QString::fromUtf8("温度");
    const Row rows[] = {
        { "wildcards", hex("01 03 ?? ?? 00 0A", false), TTextEncoding::Utf8,
            "\x01\x03\xff\x10\x00\x0a"s, true },
        { "a byte that differs", hex("01 03 ?? ?? 00 0A", false), TTextEncoding::Utf8,
            "\x01\x03\x00\x00\x00\x0b"s, false },
        { "exact refuses more", hex("01 03 ?? ?? 00 0A", false), TTextEncoding::Utf8,
            "\x01\x03\x00\x00\x00\x0a\xc5\xcd"s, false },
        { "starts with takes more", hex("01 03 ?? ?? 00 0A", true), TTextEncoding::Utf8,
            "\x01\x03\x00\x00\x00\x0a\xc5\xcd"s, true },
        { "starts with needs it all", hex("01 03 ?? ??", true), TTextEncoding::Utf8,
            "\x01\x03\x00"s, false },
        { "?? is any byte, never none", hex("?? ??", false), TTextEncoding::Utf8, "\x7f"s, false },
        { "lower-case digits", hex("aa bb", false), TTextEncoding::Utf8, "\xaa\xbb"s, true },
        { "text without its line ending", text("AT", false), TTextEncoding::Utf8, "AT\r\n"s, true },
        { "text exactly", text("AT", false), TTextEncoding::Utf8, "ATE0\r\n"s, false },
        { "text at the start", text("AT", true), TTextEncoding::Utf8, "ATE0\r\n"s, true },
        { "text is compared as it is", text("AT", false), TTextEncoding::Utf8, "at"s, false },
        { "text in the window's encoding", text(heat, false), TTextEncoding::Gb18030,
            "\xce\xc2\xb6\xc8"s, true },
        { "not in another encoding", text(heat, false), TTextEncoding::Gb18030,
            heat.toUtf8().toStdString(), false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TReplyPattern(row.rule, row.encoding).Matches(bytes(row.frame)), row.matches);
    }
    for (const char *good : { "01", "??", "01 ?? 03", "a5 ", "?? ?? ??" })
        EXPECT_TRUE(IsBytePattern(QString::fromLatin1(good))) << good;
    for (const char *bad : { "", " 01", "0?", "???", "01  02", "0102", "GG", "01 0", "？？" })
        EXPECT_FALSE(IsBytePattern(QString::fromUtf8(bad))) << bad;
}

// The replies an engine sends, as the window would send them.
class AutoReplyTest : public ::testing::Test
{
protected:
    AutoReplyTest()
    {
        replies.SetEnabled(true);
        replies.SetFrames(true);
    }

    int64_t nowMs = 0;
    std::vector<QString> sent;
    TAutoReply replies { [this](const QString &text, const TSendFormat &) {
                            sent.push_back(text);
                            return true;
                        },
        nullptr, [this] { return nowMs; } };
};

TEST_F(AutoReplyTest, TheFirstRuleThatMatchesAnswersOnceAndCounts)
{
    replies.SetRules({ rule("01 ??", true, true, "first"), rule("01 02", true, false, "second"),
        rule("02", true, false, "third") });
    replies.Received(bytes("\x01\x02"));
    replies.Received(bytes("\x03"));
    replies.Received(bytes("\x02"));
    EXPECT_EQ(sent, (std::vector<QString> { "first", "third" }));
    EXPECT_EQ(replies.Count(0), 1);
    EXPECT_EQ(replies.Count(1), 0);
    EXPECT_EQ(replies.Count(2), 1);

    // Off, nothing answers; new rules count from nothing.
    replies.SetEnabled(false);
    replies.Received(bytes("\x02"));
    EXPECT_EQ(sent.size(), 2u);
    replies.SetEnabled(true);
    replies.SetRules({ rule("02", true, false, "again") });
    EXPECT_EQ(replies.Count(0), 0);
}

TEST_F(AutoReplyTest, WithoutFramesByPauseEachLineIsAFrame)
{
    replies.SetFrames(false);
    replies.SetRules({ rule("AT", false, false, "OK"), rule("AT+", false, true, "+OK") });
    // Lines cut anywhere between chunks, ended by CR, LF or both; empty lines match nothing.
    for (const char *chunk : { "A", "T\r", "\nAT+G", "MR\n\r\nATE0\r" })
        replies.Received(bytes(chunk));
    EXPECT_EQ(sent, (std::vector<QString> { "OK", "+OK" }));
    // A line without an end waits; a port that closed forgets it.
    replies.Received(bytes("AT"));
    replies.Reset();
    replies.Received(bytes("\r"));
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(AutoReplyTest, MoreThanAHundredRepliesInASecondStopReplying)
{
    replies.SetRules({ rule("55", true, false, "echo") });
    QString why;
    QObject::connect(&replies, &TAutoReply::Stopped, [&](const QString &text) { why = text; });
    // A steady 80 a second goes on for ever.
    for (int i = 0; i < 400; ++i, nowMs += 12)
        replies.Received(bytes("\x55"));
    EXPECT_EQ(sent.size(), 400u);
    EXPECT_TRUE(why.isEmpty());
    // A loopback: a hundred pass, the next stops replying with a message.
    nowMs += 2000;
    sent.clear();
    for (int i = 0; i < 150; ++i)
        replies.Received(bytes("\x55"));
    EXPECT_EQ(sent.size(), size_t(TAutoReply::kMaxPerSecond));
    EXPECT_FALSE(replies.Enabled());
    EXPECT_TRUE(why.contains("100")) << why.toStdString();
    // Nothing more until the switch is on again.
    nowMs += 2000;
    replies.Received(bytes("\x55"));
    EXPECT_EQ(sent.size(), size_t(TAutoReply::kMaxPerSecond));
    replies.SetEnabled(true);
    replies.Received(bytes("\x55"));
    EXPECT_EQ(sent.size(), size_t(TAutoReply::kMaxPerSecond) + 1);
}

TEST(AutoReply, RepliesGoOutWhenTheirDelaysAreOver)
{
    std::vector<QString> sent;
    TAutoReply replies([&](const QString &text, const TSendFormat &) {
        sent.push_back(text);
        return true;
    });
    replies.SetFrames(true);
    replies.SetEnabled(true);
    replies.SetRules({ rule("01", true, false, "slow", 150), rule("02", true, false, "fast") });
    replies.Received(bytes("\x01"));
    replies.Received(bytes("\x02"));
    EXPECT_EQ(sent, std::vector<QString> { "fast" });
    EXPECT_TRUE(PumpUntil([&] { return sent.size() == 2; }));
    EXPECT_EQ(sent.back(), "slow");
    // The switch turned off drops what waits.
    replies.Received(bytes("\x01"));
    replies.SetEnabled(false);
    Pump(300ms);
    EXPECT_EQ(sent.size(), 2u);
}

TEST(ReplyRules, TheListGoesThroughAFileAndTheSettingsAndABadFileChangesNothing)
{
    TReplyRule modbus = rule("01 03 ?? ?? 00 0A", true, false, "01 03 02 00 2A", 20);
    modbus.name = "读寄存器";
    modbus.replyHex = true;
    modbus.checksum = TChecksum::Crc16Modbus;
    TReplyRule at = rule("AT", false, true, "OK");
    at.ending = TLineEnding::CrLf;
    TReplyRules list;
    list.Add(modbus);
    list.Add(at);

    const QByteArray file = list.ToFile();
    for (const char *part :
        { "\"format\": \"serialdesk-replies\"", "\"match_kind\": \"starts_with\"",
            "\"delay_ms\": 20", "\"reply_hex\": true", "\"checksum\": \"CRC-16/MODBUS\"" })
        EXPECT_TRUE(file.contains(part)) << part;
    TReplyRules copy;
    size_t added = 0;
    EXPECT_EQ(copy.Import(file, &added), "");
    EXPECT_EQ(added, 2u);
    EXPECT_EQ(copy.Entries(), list.Entries());
    EXPECT_EQ(copy.Import(file, &added), "");
    EXPECT_EQ(added, 0u);

    QTemporaryDir dir;
    {
        QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
        list.Save(settings);
    }
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    TReplyRules loaded;
    loaded.Load(settings);
    EXPECT_EQ(loaded.Entries(), list.Entries());

    // A file whose second rule differs from a good one in one field.
    const auto secondWith = [](const char *field, const QJsonValue &value) {
        const QJsonObject good { { "name", "" }, { "match", "01" }, { "match_hex", true },
            { "match_kind", "exact" }, { "reply", "02" }, { "reply_hex", true },
            { "line_ending", "none" }, { "checksum", "none" }, { "delay_ms", 0 } };
        QJsonObject bad = good;
        bad[field] = value;
        return QJsonDocument(QJsonObject { { "format", "serialdesk-replies" }, { "version", 1 },
                                 { "rules", QJsonArray { good, bad } } })
            .toJson();
    };
    const std::pair<QByteArray, const char *> bad[] = {
        { "{", "不是 JSON 文件" },
        { R"({ "format": "serialdesk-commands", "version": 1, "rules": [] })",
            "不是 Serial Desk 的应答列表" },
        { R"({ "format": "serialdesk-replies", "version": 2, "rules": [] })", "版本是 2" },
        { R"({ "format": "serialdesk-replies", "version": 1 })", "rules" },
        { secondWith("match", "01 0?"), "第 2 条应答规则：无效的匹配" },
        { secondWith("delay_ms", 60001), "第 2 条应答规则：延时" },
        { secondWith("delay_ms", 1.5), "第 2 条应答规则：应有字段" },
        { secondWith("match_kind", "somewhere"), "未知的匹配方式" },
        { secondWith("reply", ""), "第 2 条应答规则：没有要发送的数据" },
    };
    for (const auto &[content, why] : bad) {
        SCOPED_TRACE(content.toStdString());
        const QString said = list.Import(content);
        EXPECT_TRUE(said.contains(QString::fromUtf8(why))) << said.toStdString();
        EXPECT_EQ(list.Entries(), copy.Entries());
    }
}

class ReplyPanelTest : public PtyWindowTest
{
protected:
    TReplyPanel &panel() { return *form->pnlReplies; }

    // Adds rule through the dialog, as the user fills it in.
    void add(const TReplyRule &rule)
    {
        dialogs.user = [&](QDialog &dialog) {
            auto &d = dynamic_cast<TReplyDialog &>(dialog);
            d.edtName->setText(rule.name);
            d.edtMatch->setText(rule.match);
            d.chkMatchHex->setChecked(rule.matchHex);
            d.cbMatchKind->setCurrentIndex(rule.startsWith ? 1 : 0);
            d.reply->edtText->setText(rule.reply);
            d.reply->chkHex->setChecked(rule.replyHex);
            d.reply->cbEnding->setCurrentIndex(int(rule.ending));
            d.reply->cbChecksum->setCurrentIndex(int(rule.checksum));
            d.speDelay->setValue(rule.delayMs);
            d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        };
        panel().btnAddReply->click();
        dialogs.user = nullptr;
    }
};

TEST_F(ReplyPanelTest, ARequestIsAnsweredWithItsChecksumAndTheRuleCountsIt)
{
    EXPECT_FALSE(panel().isVisible());
    form->pnlExtras->btnReplies->click();
    EXPECT_TRUE(panel().isVisible());
    // Tab reaches every control of the shown panel; each has a name a screen reader can say.
    for (QWidget *w : panel().FocusOrder()) {
        const QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
            << w->objectName().toStdString();
    }
    EXPECT_FALSE(panel().chkReplies->isChecked());

    TReplyRule modbus = rule("01 03 ?? ?? 00 01", true, false, "01 03 02 00 2A");
    modbus.replyHex = true;
    modbus.checksum = TChecksum::Crc16Modbus;
    add(modbus);
    ASSERT_EQ(panel().Rules().Size(), 1u);
    form->pnlExtras->chbFrames->setChecked(true);
    open();
    // Nothing answers until the switch is on.
    dev.send(std::string("\x01\x03\x00\x10\x00\x01", 6));
    Pump(300ms);
    EXPECT_EQ(dev.receive(1, 50ms), "");
    panel().chkReplies->setChecked(true);
    dev.send(std::string("\x01\x03\x00\x10\x00\x01", 6));
    EXPECT_EQ(receive(7), std::string("\x01\x03\x02\x00\x2A\x39\x9B", 7));
    EXPECT_TRUE(PumpUntil([&] {
        return panel().lstReplies->item(0)->text().endsWith("已应答 1 次");
    })) << panel().lstReplies->item(0)->text().toStdString();
    EXPECT_TRUE(PumpUntil([&] { return form->stbStatus->Model().Sent() == 7; }))
        << form->stbStatus->Model().Sent();
    EXPECT_TRUE(dialogs.messages.empty());

    // The rules come back after a restart; replying does not.
    form.reset();
    form = std::make_unique<TfrmMain>(dialogs);
    EXPECT_EQ(form->pnlReplies->Rules().Entries(), std::vector { modbus });
    EXPECT_FALSE(form->pnlReplies->chkReplies->isChecked());
}

TEST_F(ReplyPanelTest, ALoopbackStopsReplyingWithOneMessage)
{
    // Each reply is two lines, "ping" and "ping", each of which the echo makes a line to answer
    // again.
    TReplyRule twice = rule("ping", false, false, "70 69 6E 67 0D 0A 70 69 6E 67 0D 0A");
    twice.replyHex = true;
    add(twice);
    open();
    std::atomic<bool> stop { false };
    std::thread echo([&] {
        while (!stop) {
            const std::string got = dev.receive(256, 10ms);
            if (!got.empty())
                dev.send(got);
        }
    });
    panel().chkReplies->setChecked(true);
    dev.send("ping\r\n");
    EXPECT_TRUE(PumpUntil([&] { return !panel().chkReplies->isChecked(); }));
    Pump(300ms);
    stop = true;
    echo.join();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.contains("自动应答已停止"));
    EXPECT_GE(form->pnlReplies->Rules().Size(), 1u);
}

} // namespace
