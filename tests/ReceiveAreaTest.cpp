// The receive area on its own: line breaks, long lines kept in short paragraphs, copying, what it
// knows of its text after the user edits it, the scroll-back limit, and a view that follows the
// end only while the user is there.

#include "ReceiveArea.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

class ReceiveAreaTest : public ::testing::Test
{
public:
    ReceiveAreaTest()
    {
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.resize(400, 200);
        area.show();
        QApplication::processEvents();
    }

    void press(Qt::Key key, const QString &text = {})
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&area, &down);
    }

    void select(int from, int to)
    {
        QTextCursor cursor = area.textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        area.setTextCursor(cursor);
    }

    QString copied()
    {
        area.copy();
        return QApplication::clipboard()->text();
    }

    QScrollBar &bar() { return *area.verticalScrollBar(); }
    // The paragraph at the top of the view.
    QString top() const { return area.cursorForPosition(QPoint(0, 0)).block().text(); }

    TReceiveArea area;
};

// "00007RX:  41 42" as the window shows numbered lines.
QString numbered(int i)
{
    return NumberedLine(i, u"41 42");
}

// Display lines of every paragraph, each laid out.
int laidOutLines(QPlainTextEdit &edit)
{
    int lines = 0;
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next()) {
        edit.document()->documentLayout()->blockBoundingRect(b);
        lines += b.layout()->lineCount();
    }
    return lines;
}

TEST_F(ReceiveAreaTest, LineBreaksOfEveryKindEndOneLine)
{
    area.AppendReceiveText(u"a\r\nb\rc\nd\r");
    area.AppendReceiveText(u"\ne");
    // A CR at the end of one append and an LF at the start of the next are one pair.
    EXPECT_EQ(area.ReceivedText(), "a\nb\nc\nd\ne");
    area.ClearText();
    area.AppendReceiveText(u"x\r");
    EXPECT_TRUE(area.EndsWithCarriageReturn());
    EXPECT_TRUE(area.EndsWithLineBreak());
    area.CompleteLineBreak();
    EXPECT_FALSE(area.EndsWithCarriageReturn());
    // The device's own LF right after: the rest of the same pair.
    area.AppendReceiveText(u"\ny");
    area.Flush();
    EXPECT_EQ(area.ReceivedText(), "x\ny");
    EXPECT_EQ(area.document()->blockCount(), 2);
}

TEST_F(ReceiveAreaTest, LongLinesStayWholeForCopyingAndLookTheSame)
{
    QString line;
    for (int i = 0; i < 3000; ++i)
        line += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
    area.AppendReceiveText(u"x\r\n");
    for (qsizetype at = 0; at < line.size(); at += 700)
        area.AppendReceiveText(QStringView(line).mid(at, 700));
    area.Flush();
    EXPECT_EQ(area.ReceivedText(), "x\n" + line);
    EXPECT_GT(area.document()->blockCount(), 5);
    for (QTextBlock b = area.document()->begin(); b.isValid(); b = b.next())
        EXPECT_LE(b.length(), 2048);
    // Split where the text wraps anyway: as many display lines as the whole line in one piece.
    QPlainTextEdit whole;
    whole.setFont(area.font());
    whole.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    whole.resize(area.size());
    whole.setPlainText("x\n" + line);
    whole.show();
    EXPECT_EQ(laidOutLines(area), laidOutLines(whole));
    EXPECT_FALSE(area.EndsWithLineBreak());

    area.selectAll();
    EXPECT_EQ(copied(), "x\n" + line);
    // The user joining two pieces (Backspace at the start of one) leaves the line as it was.
    const QTextBlock second = area.document()->findBlockByNumber(2);
    select(second.position(), second.position());
    press(Qt::Key_Backspace);
    EXPECT_EQ(area.ReceivedText(), "x\n" + line);
}

TEST_F(ReceiveAreaTest, UserEditsKeepWhatTheAreaKnowsOfItsText)
{
    const struct
    {
        const char *name;
        const char16_t *received;
        std::function<void(ReceiveAreaTest &)> edit;
        bool blank;
        bool endsWithBreak;
        bool endsWithCR;
    } rows[] = {
        { "deleting the one visible character", u" \ta \r\n",
            [](ReceiveAreaTest &t) {
                t.select(3, 3);
                t.press(Qt::Key_Backspace);
            },
            true, true, false },
        { "typing into blank text", u"  \r\n  ",
            [](ReceiveAreaTest &t) {
                t.select(1, 1);
                t.press(Qt::Key_X, "x");
            },
            false, false, false },
        { "replacing everything with spaces", u"abc\r\n",
            [](ReceiveAreaTest &t) {
                t.area.selectAll();
                t.area.insertPlainText("   ");
            },
            true, false, false },
        { "deleting lines across paragraphs", u"a\r\n \r\nb \r\n",
            [](ReceiveAreaTest &t) {
                t.select(0, 5);
                t.press(Qt::Key_Delete);
            },
            true, true, false },
        { "typing after the final break", u"ab\r\n",
            [](ReceiveAreaTest &t) {
                t.select(3, 3);
                t.press(Qt::Key_C, "c");
            },
            false, false, false },
        { "Return at the end", u"ab",
            [](ReceiveAreaTest &t) {
                t.select(2, 2);
                t.press(Qt::Key_Return, "\r");
            },
            false, true, false },
        { "Backspace over the final break", u"ab\r\n",
            [](ReceiveAreaTest &t) {
                t.select(3, 3);
                t.press(Qt::Key_Backspace);
            },
            false, false, false },
        { "an edit at the end forgets it", u"ab\r",
            [](ReceiveAreaTest &t) {
                t.select(3, 3);
                t.press(Qt::Key_X, "x");
            },
            false, false, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        area.ClearText();
        area.AppendReceiveText(row.received);
        area.Flush();
        row.edit(*this);
        EXPECT_EQ(area.IsBlank(), row.blank);
        EXPECT_EQ(area.EndsWithLineBreak(), row.endsWithBreak);
        EXPECT_EQ(area.EndsWithCarriageReturn(), row.endsWithCR);
    }
    // A CR LF split around an edit in the middle is still one break.
    area.ClearText();
    area.AppendReceiveText(u"ab\r");
    area.Flush();
    select(1, 1);
    press(Qt::Key_X, "x");
    area.CompleteLineBreak();
    area.AppendReceiveText(u"\ncd");
    EXPECT_EQ(area.ReceivedText(), "axb\ncd");
}

// Feeds of the window's kinds, given to an area with a small limit and to one that keeps all.
struct Feed
{
    const char *name;
    std::function<void(TReceiveArea &, int)> show;
    bool linesWhole; // dropped at line starts; a long line goes at its wrap points instead
};

const Feed kFeeds[] = {
    { "numbered lines on an empty area", [](TReceiveArea &a, int i) { a.AddLine(numbered(i)); },
        true },
    { "numbered lines after streamed hex",
        [](TReceiveArea &a, int i) {
            if (i == 0)
                a.AppendReceiveText(u"7E ");
            a.AddLine(numbered(i));
        },
        true },
    { "text lines",
        [](TReceiveArea &a, int i) {
            a.AppendReceiveText(QString(60 + i * 7 % 141, QChar(char16_t(u'a' + i % 26))) + "\r\n");
        },
        true },
    { "a hex stream without breaks",
        [](TReceiveArea &a, int) { a.AppendReceiveText(u"0D 0A 41 42 43 44 45 "); }, false },
};

TEST_F(ReceiveAreaTest, PastTheLimitTheNewestTextStaysExactly)
{
    constexpr int kLimit = 30;
    for (const Feed &feed : kFeeds) {
        for (int flushEvery : { 1, 7, 100000 }) {
            SCOPED_TRACE(std::string(feed.name) + ", flushed every " + std::to_string(flushEvery));
            area.ClearText();
            area.SetScrollbackLimit(kLimit);
            TReceiveArea all;
            for (int i = 0; i < 600; ++i) {
                feed.show(area, i);
                feed.show(all, i);
                if (i % flushEvery == 0)
                    area.Flush();
            }
            area.Flush();
            const QString kept = area.ReceivedText();
            const QString whole = all.ReceivedText();
            ASSERT_TRUE(whole.endsWith(kept));
            const QChar before = whole[whole.size() - kept.size() - 1];
            EXPECT_EQ(before, feed.linesWhole ? u'\n' : u' ');
            const int lines = area.document()->blockCount() - (area.EndsWithLineBreak() ? 1 : 0);
            EXPECT_LE(lines, kLimit + kLimit / 10);
            EXPECT_LE(kept.size(), (kLimit + kLimit / 10) * TReceiveArea::kScrollbackColumns);
            // No more dropped than needed: the limit's lines, or half its characters.
            EXPECT_TRUE(kept.count(u'\n') >= kLimit - 1
                || kept.size() >= kLimit * TReceiveArea::kScrollbackColumns / 2);
            EXPECT_EQ(area.EndsWithLineBreak(), all.EndsWithLineBreak());
            EXPECT_FALSE(area.IsBlank());
        }
    }
}

TEST_F(ReceiveAreaTest, LoweringTheLimitDropsTheOldestAtTheNextFlush)
{
    for (int i = 0; i < 500; ++i)
        area.AddLine(numbered(i));
    area.Flush();
    area.SetScrollbackLimit(40);
    area.Flush();
    QString newest;
    for (int i = 460; i < 500; ++i)
        newest += numbered(i) + "\n";
    EXPECT_EQ(area.ReceivedText(), newest);
}

// The window's automatic clearing: clear when the area shows as many lines as fit, then add.
TEST_F(ReceiveAreaTest, AutoClearKeepsItsMeaningAtAndPastTheLimit)
{
    const int visible = area.VisibleLineCount();
    ASSERT_GT(visible, 4);
    const struct
    {
        const char *name;
        int limit;
        int before; // lines shown before automatic clearing is switched on
        int firstClear; // at which line; -1 for never
    } rows[] = {
        { "limit far above the screen", 1000, 0, visible },
        { "switched on with the area at its limit", 4 * visible, 40 * visible, 0 },
        { "limit below the screen", visible / 2, 0, -1 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        area.ClearText();
        area.SetScrollbackLimit(row.limit);
        for (int i = 0; i < row.before; ++i)
            area.AddLine(numbered(i));
        int firstClear = -1;
        int lastClear = 0;
        for (int i = 0; i < 5 * visible; ++i) {
            if (area.DisplayLineCount() >= area.VisibleLineCount()) {
                area.ClearText();
                if (firstClear < 0)
                    firstClear = i;
                else
                    EXPECT_EQ(i - lastClear, visible);
                lastClear = i;
            }
            area.AddLine(numbered(i));
        }
        area.Flush();
        EXPECT_EQ(firstClear, row.firstClear);
        EXPECT_LE(area.DisplayLineCount(), std::min(row.limit, visible));
        EXPECT_TRUE(area.ReceivedText().endsWith(numbered(5 * visible - 1) + "\n"));
    }
}

class FollowTest : public ReceiveAreaTest
{
protected:
    void addLines(int from, int count)
    {
        for (int i = from; i < from + count; ++i)
            area.AddLine(numbered(i));
        area.Flush();
        QApplication::processEvents();
    }
};

TEST_F(FollowTest, TheViewFollowsTheEndOnlyWhileItIsThere)
{
    addLines(0, 100);
    EXPECT_EQ(bar().value(), bar().maximum());
    addLines(100, 10);
    EXPECT_EQ(bar().value(), bar().maximum());
    EXPECT_EQ(area.textCursor().position(), area.document()->characterCount() - 1);

    bar().setValue(bar().maximum() / 2);
    const int value = bar().value();
    const QString shownAtTop = top();
    addLines(110, 50);
    EXPECT_EQ(bar().value(), value);
    EXPECT_EQ(top(), shownAtTop);

    bar().setValue(bar().maximum());
    addLines(160, 10);
    EXPECT_EQ(bar().value(), bar().maximum());
    EXPECT_EQ(area.textCursor().block().previous().text(), numbered(169));
}

TEST_F(FollowTest, ASelectionStaysAndCopiesExactlyWhileLinesComeAndGo)
{
    const struct
    {
        const char *name;
        int from; // in lines from the start
        int to; // in lines from the start; -1 for the very end
    } rows[] = {
        { "in the middle", 45, 55 },
        { "up to the end", 50, -1 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        area.ClearText();
        area.SetScrollbackLimit(60);
        addLines(0, 60);
        const int end = area.document()->characterCount() - 1;
        select(area.document()->findBlockByNumber(row.from).position() + 3,
            row.to < 0 ? end : area.document()->findBlockByNumber(row.to).position() + 5);
        const QString selected = copied();
        const QString shownAtTop = top();
        // Enough to drop the oldest lines several times over.
        for (int round = 0; round < 8; ++round) {
            addLines(60 + 5 * round, 5);
            EXPECT_EQ(copied(), selected);
            EXPECT_EQ(top(), shownAtTop);
        }
        EXPECT_LT(area.document()->blockCount(), 70);
    }
}

TEST_F(FollowTest, ScrolledUpTheVisibleTextStaysWhileTheOldestLinesGo)
{
    area.SetScrollbackLimit(100);
    addLines(0, 100);
    bar().setValue(bar().maximum() - 30);
    const QString shownAtTop = top();
    for (int round = 0; round < 6; ++round) {
        addLines(100 + 10 * round, 10);
        EXPECT_EQ(top(), shownAtTop);
    }
    EXPECT_NE(area.document()->firstBlock().text(), numbered(0));
}

} // namespace
