// Rows of hex and text side by side ("附加文本"): every byte value, characters cut between rows, a
// stream in any chunks, and the receive area's rows: filled in place, numbered, sent, searched.

#include "HexTextRows.h"
#include "ReceiveDisplay.h"
#include "ReceiveSearch.h"
#include "ReceiveView.h"
#include "hex_text.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cstring>
#include <numeric>

namespace {

constexpr int kText = THexTextRows::kTextColumn;

std::vector<uint8_t> bytesOf(const QByteArray &bytes)
{
    return { bytes.begin(), bytes.end() };
}

std::vector<uint8_t> encoded(const QString &text, TTextEncoding encoding)
{
    return bytesOf(EncodeText(text, encoding));
}

// A row as it should be: the hex of bytes, padded, and the text column.
QString row(std::span<const uint8_t> bytes, const QString &text)
{
    QString line = QString::fromLatin1(BytesToHexText(bytes));
    line.resize(kText, u' ');
    return line + text;
}

QStringList rowsOf(std::span<const uint8_t> bytes, TTextEncoding encoding)
{
    return THexTextRows(encoding).Rows(bytes);
}

TEST(HexTextRows, EveryByteValueInBothEncodings)
{
    std::vector<uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    const std::span<const uint8_t> bytes(all);
    const QString ascii[] = {
        "................",
        "................",
        " !\"#$%&'()*+,-./",
        "0123456789:;<=>?",
        "@ABCDEFGHIJKLMNO",
        "PQRSTUVWXYZ[\\]^_",
        "`abcdefghijklmno",
        "pqrstuvwxyz{|}~.",
    };
    // GB18030 pairs the bytes from 0x81 on into characters of two bytes (0x80 and 0xFF are
    // none); one that starts in a row's last byte shows there, and its second byte on the next
    // row is a '.'. A character narrower than its bytes owes a '.' at the end of its run.
    const QString gb18030[] = {
        u".亗儎厗噲墛媽崕彁"_qs,
        u".憭摂晼棙櫄洔潪煚"_qs,
        // A1A2 to A9AA, narrow Ж and ┆ owing a column each, then user-defined codes.
        u".、￥ウЖ┆......."_qs,
        u".辈炒刀犯购患骄坷"_qs,
        u".谅媚牌侨墒颂臀闲"_qs,
        u".岩釉罩棕仝圮蒉哙"_qs,
        u".徕沅彐玷殛腱眍镳"_qs,
        u".耱篝貊鼬......."_qs,
    };
    for (TTextEncoding encoding : { TTextEncoding::Utf8, TTextEncoding::Gb18030 }) {
        SCOPED_TRACE(int(encoding));
        const QStringList rows = rowsOf(bytes, encoding);
        ASSERT_EQ(rows.size(), 16);
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            const auto ofRow = bytes.subspan(size_t(i) * 16, 16);
            EXPECT_EQ(rows[i].left(kText), row(ofRow, {}));
            if (i < 8)
                EXPECT_EQ(rows[i].mid(kText), ascii[i]);
            else if (encoding == TTextEncoding::Utf8)
                // Continuation bytes, leads without their continuation, bytes UTF-8 never has.
                EXPECT_EQ(rows[i].mid(kText), QString(16, u'.'));
            else
                EXPECT_EQ(rows[i].mid(kText), gb18030[i - 8]);
        }
    }
}

TEST(HexTextRows, ACharacterCutBetweenRowsShowsWhereItStarts)
{
    struct Case
    {
        const char *name;
        TTextEncoding encoding;
        std::vector<uint8_t> bytes;
        QStringList texts; // the text columns
    };
    const auto utf8 = [](const QString &text) { return encoded(text, TTextEncoding::Utf8); };
    const auto gb = [](const QString &text) { return encoded(text, TTextEncoding::Gb18030); };
    const Case cases[] = {
        { "GB18030, two bytes cut 1|1", TTextEncoding::Gb18030, gb(u"ABCDEFGHIJKLMNO中文"_qs),
            { u"ABCDEFGHIJKLMNO中"_qs, u".文"_qs } },
        { "GB18030, four bytes cut 2|2", TTextEncoding::Gb18030, gb(u"ABCDEFGHIJKLMN😀Z"_qs),
            { u"ABCDEFGHIJKLMN😀"_qs, u"..Z"_qs } },
        { "GB18030, four bytes cut 3|1", TTextEncoding::Gb18030, gb(u"ABCDEFGHIJKLM𠀀Z"_qs),
            { u"ABCDEFGHIJKLM𠀀."_qs, u".Z"_qs } },
        { "UTF-8, three bytes cut 1|2", TTextEncoding::Utf8, utf8(u"ABCDEFGHIJKLMNO中Z"_qs),
            { u"ABCDEFGHIJKLMNO中"_qs, u"..Z"_qs } },
        { "UTF-8, the columns CJK text falls short after its run", TTextEncoding::Utf8,
            utf8(u"温度=25\r\n"_qs), { u"温度=25...."_qs } },
        { "UTF-8, a lead without its end and a combining mark", TTextEncoding::Utf8,
            { 0xE4, 'A', 'e', 0xCC, 0x81, 0xE4, 0xB8 }, { u".Ae...."_qs } },
        { "GB18030, a lead followed by no trail byte", TTextEncoding::Gb18030,
            { 0x81, 0x30, 'A', 0xFF }, { u".0A."_qs } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList rows = rowsOf(c.bytes, c.encoding);
        ASSERT_EQ(rows.size(), c.texts.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].mid(kText), c.texts[i]) << i;
    }
}

TEST(HexTextRows, AStreamInAnyChunksGivesTheRowsOfOneChunk)
{
    const QString text = u"状态: OK\r\n温度 = 25.5°C\t湿度 60%\r\n😀 Ünïcödé ends with 中"_qs;
    for (TTextEncoding encoding : { TTextEncoding::Utf8, TTextEncoding::Gb18030 }) {
        const std::vector<uint8_t> all = encoded(text, encoding);
        const QStringList whole = rowsOf(all, encoding);
        for (size_t chunk = 1; chunk <= 17; ++chunk) {
            SCOPED_TRACE(chunk);
            THexTextRows rows(encoding);
            QStringList streamed;
            for (size_t at = 0; at < all.size(); at += chunk) {
                rows.Add(std::span(all).subspan(at, std::min(chunk, all.size() - at)), streamed);
            }
            rows.Finish(streamed);
            EXPECT_EQ(streamed, whole);
        }
    }

    // A full row whose last character is still coming stays open, its bytes '.'s.
    THexTextRows rows(TTextEncoding::Gb18030);
    QStringList done;
    const std::vector<uint8_t> all = encoded(u"ABCDEFGHIJKLMNO中"_qs, TTextEncoding::Gb18030);
    rows.Add(std::span(all).first(16), done);
    EXPECT_TRUE(done.isEmpty());
    EXPECT_EQ(rows.OpenRow(), row(std::span(all).first(16), "ABCDEFGHIJKLMNO."));
    rows.Add(std::span(all).subspan(16), done);
    EXPECT_EQ(done, QStringList { row(std::span(all).first(16), u"ABCDEFGHIJKLMNO中"_qs) });
    EXPECT_EQ(rows.OpenRow(), row(std::span(all).subspan(16), "."));
}

std::span<const uint8_t> latin1(const char *text)
{
    return { reinterpret_cast<const uint8_t *>(text), std::strlen(text) };
}

TEST(HexTextDisplay, StreamedRowsFillInPlaceWhicheverChunksBringThem)
{
    TReceiveDisplay::Options options;
    options.appendText = true;
    const char *data = "Hello, world!\r\nSecond line\r\n";
    const QString rows = row(latin1(data).first(16), "Hello, world!..S") + u'\n'
        + row(latin1(data).subspan(16), "econd line..");

    TReceiveView whole;
    TReceiveDisplay(whole).Show(latin1(data), 0, options);
    EXPECT_EQ(whole.ReceivedText(), rows);

    // Three bytes at a time: the row being filled shows at once, completed in place.
    TReceiveView area;
    TReceiveDisplay display(area);
    for (size_t at = 0; at < std::strlen(data); at += 3) {
        display.Show(
            latin1(data).subspan(at, std::min<size_t>(3, std::strlen(data) - at)), 0, options);
        EXPECT_EQ(area.Store().HeldLines(), at + 3 < 16 ? 1 : 2);
    }
    EXPECT_EQ(area.ReceivedText(), rows);
    // Copying gives what is shown.
    area.SelectAll();
    EXPECT_EQ(area.SelectedText(), rows);

    // A pause ends the row; the next bytes start one.
    display.Paused(options);
    display.Show(latin1("!"), 0, options);
    EXPECT_EQ(area.ReceivedText(), rows + u'\n' + row(latin1("!"), "!"));
    // Without text beside it, hex goes on as it always did, on a line of its own.
    options.appendText = false;
    display.Show(latin1("AB"), 0, options);
    EXPECT_EQ(area.ReceivedText(), rows + u'\n' + row(latin1("!"), "!") + "\n41 42 ");
}

TEST(HexTextDisplay, NumberedAndSentLinesWrapIntoRowsUnderTheirNumber)
{
    TReceiveDisplay::Options options;
    options.appendText = true;
    options.numbered = true;
    options.stamped = true;
    TReceiveView area;
    TReceiveDisplay display(area);
    const char *data = "0123456789ABCDEFG";
    const int64_t at = QDateTime(QDate(2026, 7, 15), QTime(10, 16, 3, 123)).toMSecsSinceEpoch();
    display.Show(latin1(data), at, options);
    display.ShowSent(latin1("AT"), at, options);
    options.numbered = false;
    options.stamped = false;
    display.Show(latin1("x"), at, options);
    display.ShowSent(latin1(data), at, options);
    const QString indent(25, u' ');
    EXPECT_EQ(area.ReceivedText(),
        u"[10:16:03.123] 00000RX:  "_qs + row(latin1(data).first(16), "0123456789ABCDEF") + u'\n'
            + indent + row(latin1("G"), "G") + u'\n' + u"[10:16:03.123] 00001TX:  "_qs
            + row(latin1("AT"), "AT")
            + u'\n'
            // A sent line ends the row being filled.
            + row(latin1("x"), "x") + u'\n' + u"TX:  "_qs
            + row(latin1(data).first(16), "0123456789ABCDEF") + u'\n' + u"     "_qs
            + row(latin1("G"), "G") + u'\n');
    EXPECT_EQ(area.Store().Tag(area.Store().LineCount() - 2), TLineTag::Sent);
}

std::vector<TSearchMatch> search(const TReceiveView &area, const QString &pattern, bool hex)
{
    std::optional<TReceiveSearch> s = TReceiveSearch::Make(pattern, hex);
    area.Search(*s);
    return s->Finish();
}

TEST(HexTextDisplay, SearchFindsBytesOverRowsAndTextInTheTextColumn)
{
    TReceiveDisplay::Options options;
    options.appendText = true;
    TReceiveView area;
    TReceiveDisplay display(area);
    // "41 42" as text in the first row, 55 AA cut between the first row and the second.
    const std::vector<uint8_t> data
        = { '4', '1', ' ', '4', '2', ' ', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 0x55, 0xAA };
    display.Show(data, 0, options);
    options.numbered = true;
    display.Show(data, 0, options);
    const QString shown = area.ReceivedText();
    // The pairs of the text column are no bytes.
    EXPECT_TRUE(search(area, "41 42", true).empty());
    const std::vector<TSearchMatch> bytes = search(area, "55 AA", true);
    ASSERT_EQ(bytes.size(), 2u);
    for (const TSearchMatch &m : bytes) {
        EXPECT_TRUE(shown.mid(m.start, 2) == "55" && shown.mid(m.end - 2, 2) == "AA");
        EXPECT_TRUE(shown.mid(m.start, m.end - m.start).contains(u'\n'));
    }
    // Text is found where it shows, in the text column too.
    const std::vector<TSearchMatch> text = search(area, "41 42", false);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].start, kText);

    // A long line of hex alone is searched to its end.
    TReceiveView hexOnly;
    options = {};
    std::vector<uint8_t> many(20, 0x11);
    many[17] = 0x55;
    many[18] = 0xAA;
    TReceiveDisplay(hexOnly).Show(many, 0, options);
    EXPECT_EQ(search(hexOnly, "55 AA", true), (std::vector<TSearchMatch> { { 51, 56 } }));
}

} // namespace
