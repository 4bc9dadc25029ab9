// The receive area's line store on its own, without a display: line breaks, long lines kept in
// pieces, the scroll-back's bounds, what it knows of its text after edits, and what it tells of
// its changes.

#include "LineStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace {

QString numbered(int i)
{
    return QString::asprintf("%.5dRX:  41 42", i);
}

TEST(LineStore, LineBreaksOfEveryKindEndOneLine)
{
    TLineStore store;
    EXPECT_TRUE(store.IsEmpty());
    EXPECT_TRUE(store.IsBlank());
    store.Append(u"a\r\nb\rc\nd\r");
    EXPECT_TRUE(store.EndsWithCarriageReturn());
    EXPECT_TRUE(store.EndsWithLineBreak());
    // A CR at the end of one append and an LF at the start of the next are one pair.
    store.Append(u"\ne");
    EXPECT_EQ(store.ReceivedText(), "a\nb\nc\nd\ne");
    EXPECT_EQ(store.LineCount(), 5);
    EXPECT_FALSE(store.EndsWithLineBreak());

    store.Clear();
    store.Append(u"x\r");
    store.CompleteLineBreak();
    EXPECT_FALSE(store.EndsWithCarriageReturn());
    // The device's own LF right after: the rest of the same pair.
    store.Append(u"\ny");
    EXPECT_EQ(store.ReceivedText(), "x\ny");

    store.Clear();
    store.Append(u" \t\r\n ");
    EXPECT_TRUE(store.IsBlank());
    EXPECT_FALSE(store.IsEmpty());
    store.Append(u"z");
    EXPECT_FALSE(store.IsBlank());
}

TEST(LineStore, AddedLinesGoOnALineOfTheirOwnWithTheirTag)
{
    TLineStore store;
    store.AddLine(u"one");
    store.AddLine(u"two", TLineTag::Sent);
    EXPECT_EQ(store.ReceivedText(), "one\ntwo\n");
    EXPECT_TRUE(store.EndsWithLineBreak());
    // After streamed text the line comes after a break, and the text then ends without one.
    store.Append(u"7E ");
    store.AddLine(u"three");
    EXPECT_EQ(store.ReceivedText(), "one\ntwo\n7E \nthree");
    EXPECT_FALSE(store.EndsWithLineBreak());
    EXPECT_EQ(store.Tag(0), TLineTag::Received);
    EXPECT_EQ(store.Tag(1), TLineTag::Sent);
    EXPECT_EQ(store.Tag(3), TLineTag::Received);
}

TEST(LineStore, LongLinesAreKeptInPiecesAndJoinedAgain)
{
    QString line;
    for (int i = 0; i < 3000; ++i)
        line += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
    const struct
    {
        const char *name;
        TLineStore::Splitter splitter;
    } rows[] = {
        { "after the last space", nullptr },
        { "where the splitter says", [](QStringView) { return qsizetype(300); } },
        { "a splitter out of range", [](QStringView) { return qsizetype(5000); } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TLineStore store;
        store.SetSplitter(row.splitter);
        store.Append(u"x\r\n");
        for (qsizetype at = 0; at < line.size(); at += 700)
            store.Append(QStringView(line).mid(at, 700));
        EXPECT_EQ(store.ReceivedText(), "x\n" + line);
        EXPECT_GT(store.LineCount(), 9);
        EXPECT_FALSE(store.Continues(1));
        for (qint64 i = 2; i < store.LineCount(); ++i) {
            EXPECT_TRUE(store.Continues(i)) << i;
            EXPECT_LE(store.LineLength(i), TLineStore::kPieceLength) << i;
            // Hex pieces start at a pair.
            EXPECT_TRUE(row.splitter || store.LineText(i).front() != u' ') << i;
        }
        // Positions count a separator between the pieces too.
        const qint64 size = store.Size();
        EXPECT_EQ(size, 2 + line.size() + store.LineCount() - 2);
        EXPECT_EQ(store.PositionText(0, size).size(), size);
        EXPECT_FALSE(store.EndsWithLineBreak());
    }

    // Never between the halves of a surrogate pair.
    TLineStore store;
    store.SetSplitter([](QStringView) { return qsizetype(101); });
    QString emoji;
    for (int i = 0; i < 1000; ++i)
        emoji += QString::fromUtf8("😀");
    store.Append(emoji);
    for (qint64 i = 0; i < store.LineCount(); ++i)
        EXPECT_FALSE(store.LineText(i).front().isLowSurrogate()) << i;
    EXPECT_EQ(store.ReceivedText(), emoji);
}

TEST(LineStore, PositionsFindTheirLines)
{
    TLineStore store;
    store.Append(u"ab\r\n\r\ncde\r\nf");
    // Positions: a0 b1 |2 |3 c4 d5 e6 |7 f8
    const std::pair<qint64, qint64> rows[]
        = { { 0, 0 }, { 2, 0 }, { 3, 1 }, { 4, 2 }, { 7, 2 }, { 8, 3 }, { 9, 3 } };
    for (const auto &[position, line] : rows)
        EXPECT_EQ(store.LineAt(position), line) << position;
    EXPECT_EQ(store.LineStart(2), 4);
    EXPECT_EQ(store.Text(1, 5), "b\n\nc");
    EXPECT_EQ(store.Size(), 9);
}

// Feeds of the window's kinds, given to a store with a small limit and to one that keeps all.
struct Feed
{
    const char *name;
    std::function<void(TLineStore &, int)> show;
    bool linesWhole; // dropped at line starts; a long line goes at its pieces instead
};

const Feed kFeeds[] = {
    { "numbered lines on an empty store", [](TLineStore &s, int i) { s.AddLine(numbered(i)); },
        true },
    { "numbered lines after streamed hex",
        [](TLineStore &s, int i) {
            if (i == 0)
                s.Append(u"7E ");
            s.AddLine(numbered(i));
        },
        true },
    { "text lines",
        [](TLineStore &s, int i) {
            s.Append(QString(60 + i * 7 % 141, QChar(char16_t(u'a' + i % 26))) + "\r\n");
        },
        true },
    { "a hex stream without breaks", [](TLineStore &s, int) { s.Append(u"0D 0A 41 42 43 44 45 "); },
        false },
};

TEST(LineStore, PastTheLimitTheNewestTextStaysExactly)
{
    constexpr int kLimit = 30;
    for (const Feed &feed : kFeeds) {
        SCOPED_TRACE(feed.name);
        TLineStore store;
        store.SetLimit(kLimit);
        TLineStore all;
        all.SetLimit(1'000'000);
        qint64 dropped = 0;
        QString gone;
        store.SetListener([&](qint64 position, qint64 removed, qint64) {
            if (removed > 0) {
                EXPECT_EQ(position, 0);
                dropped += removed;
                // Told while the text is still there.
                gone += store.PositionText(0, removed);
            }
        });
        for (int i = 0; i < 3000; ++i) {
            feed.show(store, i);
            feed.show(all, i);
            EXPECT_LE(store.HeldLines(), kLimit + kLimit / 10);
            EXPECT_LE(store.Size(), (kLimit + kLimit / 10) * TLineStore::kColumnsPerLine);
        }
        const QString kept = store.ReceivedText();
        const QString whole = all.ReceivedText();
        ASSERT_TRUE(whole.endsWith(kept));
        EXPECT_EQ(whole[whole.size() - kept.size() - 1], feed.linesWhole ? u'\n' : u' ');
        // The listener heard of every character dropped.
        EXPECT_EQ(all.Size() - store.Size(), dropped);
        EXPECT_EQ(gone.size(), dropped);
        EXPECT_TRUE(all.PositionText(0, all.Size()).startsWith(gone));
        // No more dropped than needed: the limit's lines, or half its characters.
        EXPECT_TRUE(store.HeldLines() >= kLimit - 1
            || kept.size() >= kLimit * TLineStore::kColumnsPerLine / 2);
        EXPECT_EQ(store.EndsWithLineBreak(), all.EndsWithLineBreak());
        EXPECT_FALSE(store.IsBlank());
        EXPECT_GT(store.FirstLineId(), 0);
    }
}

TEST(LineStore, LoweringTheLimitDropsTheOldestAtOnce)
{
    TLineStore store;
    for (int i = 0; i < 500; ++i)
        store.AddLine(numbered(i));
    store.SetLimit(40);
    QString newest;
    for (int i = 460; i < 500; ++i)
        newest += numbered(i) + "\n";
    EXPECT_EQ(store.ReceivedText(), newest);
    EXPECT_EQ(store.FirstLineId(), 460);
}

TEST(LineStore, MemoryStaysBoundedOverALongFeed)
{
    TLineStore store;
    store.SetLimit(1000);
    qint64 most = 0;
    for (int i = 0; i < 200'000; ++i) {
        store.AddLine(numbered(i));
        if (i > 20'000)
            most = std::max(most, store.BlockBytes());
    }
    // The text of the limit and a tenth, a byte a character, in blocks of 256 KiB.
    EXPECT_LE(most, 2 * 256 * 1024);
    // Text beyond Latin-1 takes two bytes a character; the bound holds the same.
    for (int i = 0; i < 50'000; ++i)
        store.AddLine(QString::fromUtf8("温度 %1").arg(i));
    EXPECT_LE(store.BlockBytes(), 3 * 256 * 1024);
    EXPECT_TRUE(store.ReceivedText().endsWith(QString::fromUtf8("温度 49999\n")));
}

TEST(LineStore, EditsKeepWhatTheStoreKnowsOfItsText)
{
    const struct
    {
        const char *name;
        const char16_t *received;
        qint64 from;
        qint64 to;
        const char16_t *text;
        const char *after;
        bool blank;
        bool endsWithBreak;
        bool endsWithCR;
    } rows[] = {
        { "deleting the one visible character", u" \ta \r\n", 2, 3, u"", " \t \n", true, true,
            false },
        { "typing into blank text", u"  \r\n  ", 1, 1, u"x", " x \n  ", false, false, false },
        { "replacing everything with spaces", u"abc\r\n", 0, 4, u"   ", "   ", true, false, false },
        { "deleting lines across lines", u"a\r\n \r\nb \r\n", 0, 5, u"", " \n", true, true, false },
        { "Return at the end", u"ab", 2, 2, u"\r", "ab\n", false, true, false },
        { "Backspace over the final break", u"ab\r\n", 2, 3, u"", "ab", false, false, false },
        { "an edit at the end forgets a CR", u"ab\r", 3, 3, u"x", "ab\nx", false, false, false },
        { "pasted lines of every kind", u"ab", 1, 1, u"1\r\n2\r3\n", "a1\n2\n3\nb", false, false,
            false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TLineStore store;
        store.Append(row.received);
        store.Replace(row.from, row.to, row.text);
        EXPECT_EQ(store.ReceivedText(), row.after);
        EXPECT_EQ(store.IsBlank(), row.blank);
        EXPECT_EQ(store.EndsWithLineBreak(), row.endsWithBreak);
        EXPECT_EQ(store.EndsWithCarriageReturn(), row.endsWithCR);
        EXPECT_EQ(store.PositionText(0, store.Size()).size(), store.Size());
    }

    // A CR LF split around an edit in the middle is still one break.
    TLineStore store;
    store.Append(u"ab\r");
    store.Replace(1, 1, u"x");
    store.CompleteLineBreak();
    store.Append(u"\ncd");
    EXPECT_EQ(store.ReceivedText(), "axb\ncd");

    // Joining two pieces of a long line (Backspace at the start of one) leaves the line as it
    // was; received text goes on after the edited lines, and the bounds hold.
    TLineStore pieces;
    pieces.SetLimit(1000);
    QString line;
    for (int i = 0; i < 1000; ++i)
        line += u"55 ";
    pieces.Append(line);
    ASSERT_TRUE(pieces.Continues(1));
    pieces.Replace(pieces.LineStart(1) - 1, pieces.LineStart(1), u"");
    EXPECT_EQ(pieces.ReceivedText(), line);
    // A long line pasted is kept in pieces too, in the middle and at the end.
    const QString pasted(5000, u'7');
    for (const qint64 at : { qint64(3), std::numeric_limits<qint64>::max() }) {
        const qint64 lines = pieces.LineCount();
        const qint64 inserted = pieces.Replace(at, at, pasted);
        // What went in counts the separators between the new pieces.
        EXPECT_EQ(inserted, pasted.size() + pieces.LineCount() - lines);
    }
    EXPECT_EQ(pieces.ReceivedText(), line.left(3) + pasted + line.mid(3) + pasted);
    for (qint64 i = 0; i < pieces.LineCount(); ++i)
        EXPECT_LE(pieces.LineLength(i), TLineStore::kPieceLength) << i;
    for (int i = 0; i < 5000; ++i)
        pieces.AddLine(numbered(i));
    EXPECT_TRUE(pieces.ReceivedText().endsWith("\n" + numbered(4999)));
    EXPECT_LE(pieces.HeldLines(), 1100);
    EXPECT_LE(pieces.BlockBytes(), 2 * 256 * 1024);
}

TEST(LineStore, TheListenerHearsWhereTextCameAndWent)
{
    TLineStore store;
    std::vector<std::tuple<qint64, qint64, qint64>> heard;
    store.SetListener([&](qint64 position, qint64 removed, qint64 added) {
        heard.emplace_back(position, removed, added);
    });
    store.Append(u"ab\r");
    store.Append(u"\ncd");
    store.Replace(1, 4, u"XY");
    using Change = std::tuple<qint64, qint64, qint64>;
    EXPECT_EQ(heard, (std::vector<Change> { { 0, 0, 3 }, { 3, 0, 2 }, { 1, 3, 2 } }));
    EXPECT_EQ(store.ReceivedText(), "aXYd");
}

} // namespace
