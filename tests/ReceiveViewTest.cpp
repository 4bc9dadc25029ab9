// The receive view on its own: long lines kept in pieces that look as the whole line would,
// selecting and copying, what it knows of its text after the user edits it, automatic clearing,
// a view that follows the end only while the user is there, what it paints, the font size, and
// what screen readers get.

#include "ReceiveView.h"
#include "ReceiveDisplay.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace {

class ReceiveViewTest : public ::testing::Test
{
public:
    ReceiveViewTest()
    {
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.resize(400, 200);
        area.show();
        QApplication::processEvents();
    }

    void press(Qt::Key key, const QString &text = {}, Qt::KeyboardModifiers modifiers = {})
    {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&area, &down);
    }
    void press(QKeySequence::StandardKey standard)
    {
        const QKeyCombination keys = QKeySequence(standard)[0];
        press(keys.key(), {}, keys.keyboardModifiers());
    }

    void select(int from, int to) { area.SetSelection(from, to); }

    QString copied()
    {
        QApplication::clipboard()->clear();
        area.Copy();
        return QApplication::clipboard()->text();
    }

    QScrollBar &bar() { return *area.verticalScrollBar(); }
    const TLineStore &store() const { return area.Store(); }
    // The line at the top of the view.
    QString top() const { return store().LineText(store().LineAt(area.VisibleRange().first)); }

    TReceiveView area;
};

// "00007RX:  41 42" as the window shows numbered lines.
QString numbered(int i)
{
    return NumberedLine(i, u"41 42");
}

// Display lines of every paragraph of a text editor, each laid out.
int laidOutLines(QPlainTextEdit &edit)
{
    int lines = 0;
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next()) {
        edit.document()->documentLayout()->blockBoundingRect(b);
        lines += b.layout()->lineCount();
    }
    return lines;
}

TEST_F(ReceiveViewTest, LongLinesStayWholeForCopyingAndLookTheSame)
{
    QString line;
    for (int i = 0; i < 3000; ++i)
        line += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
    area.AppendReceiveText(u"x\r\n");
    for (qsizetype at = 0; at < line.size(); at += 700)
        area.AppendReceiveText(QStringView(line).mid(at, 700));
    area.Flush();
    EXPECT_EQ(area.ReceivedText(), "x\n" + line);
    EXPECT_GT(store().LineCount(), 5);
    // Cut where the text wraps anyway: as many display lines as a text editor shows for the whole
    // line, and every piece but the last fills its rows.
    QPlainTextEdit whole;
    whole.setFont(area.font());
    whole.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    whole.resize(area.size());
    whole.setPlainText("x\n" + line);
    whole.show();
    int rows = 0;
    for (qint64 i = 0; i < store().LineCount(); ++i)
        rows += area.Rows(i);
    EXPECT_EQ(rows, laidOutLines(whole));
    EXPECT_FALSE(area.EndsWithLineBreak());

    press(QKeySequence::SelectAll);
    EXPECT_EQ(copied(), "x\n" + line);
    // The context menu's copy gives the same.
    QApplication::clipboard()->clear();
    std::unique_ptr<QMenu> menu(area.MakeContextMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions()[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "x\n" + line);
    // The user joining two pieces (Backspace at the start of one) leaves the line as it was.
    select(int(store().LineStart(2)), int(store().LineStart(2)));
    press(Qt::Key_Backspace);
    EXPECT_EQ(area.ReceivedText(), "x\n" + line);
}

TEST_F(ReceiveViewTest, TheMouseAndTheKeysSelect)
{
    for (int i = 0; i < 100; ++i)
        area.AddLine(numbered(i));
    area.Flush();
    QApplication::processEvents();
    // A click at the start of the first line on the screen, a shift-click further down.
    const int first = area.VisibleRange().first;
    const auto click = [&](QPoint at, Qt::KeyboardModifiers modifiers, QEvent::Type type) {
        QMouseEvent event(
            type, at, area.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(area.viewport(), &event);
    };
    const QRect start = area.CharacterRect(first);
    ASSERT_FALSE(start.isEmpty());
    click(start.center() - QPoint(start.width() / 2, 0), {}, QEvent::MouseButtonPress);
    EXPECT_EQ(area.CursorPosition(), first);
    const QRect third = area.CharacterRect(int(store().LineStart(store().LineAt(first) + 2)));
    click(third.topLeft() + QPoint(0, 2), Qt::ShiftModifier, QEvent::MouseButtonPress);
    const QString twoLines = top() + "\n" + store().LineText(store().LineAt(first) + 1) + "\n";
    EXPECT_EQ(area.SelectedText(), twoLines);
    // Dragging selects as far as the mouse goes.
    click(start.center() - QPoint(start.width() / 2, 0), {}, QEvent::MouseButtonPress);
    click(third.topLeft() + QPoint(0, 2), {}, QEvent::MouseMove);
    EXPECT_EQ(area.SelectedText(), twoLines);
    // A double click takes a word.
    const QRect pair = area.CharacterRect(first + 11);
    click(pair.center(), {}, QEvent::MouseButtonDblClick);
    EXPECT_EQ(area.SelectedText(), "41");

    // The keys: Shift+Down twice from a line start selects two lines, Shift+End the rest of one.
    select(first, first);
    press(Qt::Key_Down, {}, Qt::ShiftModifier);
    press(Qt::Key_Down, {}, Qt::ShiftModifier);
    EXPECT_EQ(area.SelectedText(), twoLines);
    press(Qt::Key_End, {}, Qt::ShiftModifier);
    EXPECT_TRUE(area.SelectedText().endsWith(store().LineText(store().LineAt(first) + 2)));
    press(Qt::Key_Right);
    EXPECT_FALSE(area.HasSelection());
    // Page keys move the caret and the view by a screen; Ctrl+Home and Ctrl+End go to the ends.
    press(QKeySequence::MoveToStartOfDocument);
    EXPECT_EQ(area.CursorPosition(), 0);
    EXPECT_EQ(bar().value(), 0);
    press(QKeySequence::MoveToNextPage);
    EXPECT_EQ(area.CursorPosition(), store().LineStart(area.VisibleLineCount() + 1));
    EXPECT_EQ(bar().value(), area.VisibleLineCount() + 1);
    press(QKeySequence::MoveToEndOfDocument);
    EXPECT_EQ(area.CursorPosition(), store().Size());
    EXPECT_EQ(bar().value(), bar().maximum());
}

TEST_F(ReceiveViewTest, UserEditsKeepWhatTheAreaKnowsOfItsText)
{
    const struct
    {
        const char *name;
        const char16_t *received;
        std::function<void(ReceiveViewTest &)> edit;
        bool blank;
        bool endsWithBreak;
        bool endsWithCR;
    } rows[] = {
        { "deleting the one visible character", u" \ta \r\n",
            [](ReceiveViewTest &t) {
                t.select(3, 3);
                t.press(Qt::Key_Backspace);
            },
            true, true, false },
        { "typing into blank text", u"  \r\n  ",
            [](ReceiveViewTest &t) {
                t.select(1, 1);
                t.press(Qt::Key_X, "x");
            },
            false, false, false },
        { "replacing everything with pasted spaces", u"abc\r\n",
            [](ReceiveViewTest &t) {
                QApplication::clipboard()->setText("   ");
                t.press(QKeySequence::SelectAll);
                t.press(QKeySequence::Paste);
            },
            true, false, false },
        { "deleting lines across paragraphs", u"a\r\n \r\nb \r\n",
            [](ReceiveViewTest &t) {
                t.select(0, 5);
                t.press(Qt::Key_Delete);
            },
            true, true, false },
        { "typing after the final break", u"ab\r\n",
            [](ReceiveViewTest &t) {
                t.select(3, 3);
                t.press(Qt::Key_C, "c");
            },
            false, false, false },
        { "Return at the end", u"ab",
            [](ReceiveViewTest &t) {
                t.select(2, 2);
                t.press(Qt::Key_Return, "\r");
            },
            false, true, false },
        { "Backspace over the final break", u"ab\r\n",
            [](ReceiveViewTest &t) {
                t.select(3, 3);
                t.press(Qt::Key_Backspace);
            },
            false, false, false },
        { "an edit at the end forgets it", u"ab\r",
            [](ReceiveViewTest &t) {
                t.select(3, 3);
                t.press(Qt::Key_X, "x");
            },
            false, false, false },
        { "cutting the visible text", u"ab \r\n",
            [](ReceiveViewTest &t) {
                t.select(0, 2);
                t.press(QKeySequence::Cut);
            },
            true, true, false },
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
    EXPECT_EQ(QApplication::clipboard()->text(), "ab");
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

// The window's automatic clearing: clear when the area shows as many lines as fit, then add.
TEST_F(ReceiveViewTest, AutoClearKeepsItsMeaningAtAndPastTheLimit)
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
    // A line that wraps counts each of its rows.
    area.ClearText();
    area.AppendReceiveText(QString(2000, u'7'));
    EXPECT_GT(area.DisplayLineCount(), 3);
}

class FollowTest : public ReceiveViewTest
{
protected:
    void addLines(int from, int count)
    {
        for (int i = from; i < from + count; ++i)
            area.AddLine(numbered(i));
        area.Flush();
        QApplication::processEvents();
    }
    int paints() const { return paints_; }

private:
    // Counts the view's paints.
    struct Counter : QObject
    {
        int &paints;
        explicit Counter(int &p)
            : paints(p)
        {
        }
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    };
    int paints_ = 0;
    Counter counter_ { paints_ };

public:
    FollowTest() { area.viewport()->installEventFilter(&counter_); }
};

TEST_F(FollowTest, TheViewFollowsTheEndOnlyWhileItIsThere)
{
    addLines(0, 100);
    EXPECT_EQ(bar().value(), bar().maximum());
    addLines(100, 10);
    EXPECT_EQ(bar().value(), bar().maximum());
    EXPECT_EQ(area.CursorPosition(), store().Size());

    bar().setValue(bar().maximum() / 2);
    const int value = bar().value();
    const QString shownAtTop = top();
    addLines(110, 50);
    EXPECT_EQ(bar().value(), value);
    EXPECT_EQ(top(), shownAtTop);

    bar().setValue(bar().maximum());
    addLines(160, 10);
    EXPECT_EQ(bar().value(), bar().maximum());
    EXPECT_EQ(store().LineText(store().LineAt(area.CursorPosition()) - 1), numbered(169));

    // The wheel scrolls up; back at the end, following goes on.
    QWheelEvent up(QPointF(10, 10), area.mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120),
        Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area.viewport(), &up);
    EXPECT_LT(bar().value(), bar().maximum());
    press(QKeySequence::MoveToEndOfDocument);
    addLines(170, 10);
    EXPECT_EQ(bar().value(), bar().maximum());
}

TEST_F(FollowTest, TheScreenIsPaintedOnlyWhenWhatItShowsChanged)
{
    // No caret blinking meanwhile.
    area.clearFocus();
    addLines(0, 100);
    QApplication::processEvents();
    // Following: a frame's many lines are one paint.
    int before = paints();
    for (int i = 100; i < 300; ++i)
        area.AddLine(numbered(i));
    area.Flush();
    QApplication::processEvents();
    EXPECT_EQ(paints() - before, 1);
    // Scrolled up, new lines below the screen and old ones going above it paint nothing.
    area.SetScrollbackLimit(300);
    bar().setValue(bar().maximum() / 2);
    QApplication::processEvents();
    before = paints();
    addLines(300, 100);
    EXPECT_EQ(paints(), before);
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
        const int end = int(store().Size());
        select(int(store().LineStart(row.from)) + 3,
            row.to < 0 ? end : int(store().LineStart(row.to)) + 5);
        const QString selected = copied();
        const QString shownAtTop = top();
        // Enough to drop the oldest lines several times over.
        for (int round = 0; round < 8; ++round) {
            addLines(60 + 5 * round, 5);
            EXPECT_EQ(copied(), selected);
            EXPECT_EQ(top(), shownAtTop);
        }
        EXPECT_LT(store().LineCount(), 70);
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
    EXPECT_NE(store().LineText(0), numbered(0));
    // Clearing empties the view at once.
    area.ClearText();
    EXPECT_TRUE(area.IsEmpty());
    EXPECT_EQ(bar().maximum(), 0);
}

TEST_F(ReceiveViewTest, CtrlWheelAndCtrlPlusMinusChangeTheFontSize)
{
    std::vector<int> told;
    QObject::connect(&area, &TReceiveView::FontPixelsChanged, [&](int px) { told.push_back(px); });
    const int start = QFontInfo(area.font()).pixelSize();
    const int visible = area.VisibleLineCount();
    QWheelEvent up(QPointF(10, 10), area.mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 240),
        Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area.viewport(), &up);
    EXPECT_EQ(QFontInfo(area.font()).pixelSize(), start + 2);
    EXPECT_LT(area.VisibleLineCount(), visible);
    press(QKeySequence::ZoomOut);
    press(Qt::Key_Minus, {}, Qt::ControlModifier);
    press(Qt::Key_Equal, {}, Qt::ControlModifier);
    EXPECT_EQ(told, (std::vector<int> { start + 2, start + 1, 0, start + 1 }));
    EXPECT_EQ(area.FontPixels(), start + 1);
    area.SetFontPixels(1000);
    EXPECT_EQ(area.FontPixels(), TReceiveView::kMaxFontPixels);
}

// What a screen reader gets, through Qt's accessibility interfaces.
TEST_F(ReceiveViewTest, ScreenReadersReadTheTextTheCaretAndTheSelection)
{
    area.setAccessibleName("received");
    area.AppendReceiveText(u"00000RX:  41 42\r\nhello world. Next one\r\n");
    area.Flush();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&area);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Name), "received");
    EXPECT_TRUE(accessible->state().multiLine);
    EXPECT_TRUE(accessible->state().editable);
    QAccessibleTextInterface *text = accessible->textInterface();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->characterCount(), 38);
    EXPECT_EQ(text->text(10, 21), "41 42\nhello");

    const struct
    {
        QAccessible::TextBoundaryType type;
        int offset;
        const char *at;
        const char *before;
        const char *after;
    } rows[] = {
        { QAccessible::CharBoundary, 10, "4", " ", "1" },
        { QAccessible::WordBoundary, 17, "hello", "\n", " " },
        { QAccessible::LineBoundary, 20, "hello world. Next one\n", "00000RX:  41 42\n", "" },
        { QAccessible::ParagraphBoundary, 3, "00000RX:  41 42\n", "", "hello world. Next one\n" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.at);
        int start = -1;
        int end = -1;
        EXPECT_EQ(text->textAtOffset(row.offset, row.type, &start, &end), row.at);
        EXPECT_EQ(text->text(start, end), row.at);
        EXPECT_EQ(text->textBeforeOffset(row.offset, row.type, &start, &end), row.before);
        EXPECT_EQ(text->textAfterOffset(row.offset, row.type, &start, &end), row.after);
    }

    // The caret and the selection, both ways.
    area.SetSelection(16, 21);
    EXPECT_EQ(text->cursorPosition(), 21);
    EXPECT_EQ(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(16, 21));
    text->setSelection(0, 22, 27);
    EXPECT_EQ(area.SelectedText(), "world");
    text->setCursorPosition(3);
    EXPECT_EQ(area.CursorPosition(), 3);
    EXPECT_EQ(text->selectionCount(), 0);
    // A character on the screen has its place there, and the place its character.
    const QRect rect = text->characterRect(10);
    ASSERT_FALSE(rect.isEmpty());
    EXPECT_EQ(text->offsetAtPoint(QPoint(rect.left() + 1, rect.center().y())), 10);

    // Edited through the interface as the keys would.
    QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
    ASSERT_TRUE(editable);
    editable->replaceText(22, 27, "there");
    EXPECT_TRUE(area.ReceivedText().contains("hello there."));
}

// A view with a screen reader listening, which notes what it is told.
class HeardView final : public TReceiveView
{
public:
    int inserts = 0;
    int removes = 0;
    int carets = 0;
    QString inserted;
    QString removed;

protected:
    bool ScreenReadersListen() const override { return true; }
    void Tell(QAccessibleEvent &event) override
    {
        EXPECT_EQ(event.object(), this);
        if (event.type() == QAccessible::TextInserted) {
            ++inserts;
            inserted += static_cast<QAccessibleTextInsertEvent &>(event).textInserted();
        } else if (event.type() == QAccessible::TextRemoved) {
            ++removes;
            removed += static_cast<QAccessibleTextRemoveEvent &>(event).textRemoved();
        }
        carets += event.type() == QAccessible::TextCaretMoved;
    }
};

// New text reaches screen readers once a frame, not once an append; what goes, as it goes.
TEST(ReceiveViewHeard, ScreenReadersHearOfNewTextOnceAFrame)
{
    HeardView view;
    view.resize(400, 200);
    for (int i = 0; i < 50; ++i)
        view.AddLine(numbered(i));
    view.Flush();
    EXPECT_EQ(view.inserts, 1);
    EXPECT_EQ(view.inserted, view.Store().PositionText(0, view.Store().Size()));
    EXPECT_EQ(view.carets, 1);
    const QString oldest = view.Store().PositionText(0, view.Store().LineStart(40));
    view.SetScrollbackLimit(10);
    EXPECT_EQ(view.removes, 1);
    EXPECT_EQ(view.removed, oldest);
    view.AddLine(numbered(50));
    view.Flush();
    EXPECT_EQ(view.inserts, 2);
    EXPECT_TRUE(view.inserted.endsWith(numbered(50) + "\n"));
    // What the user types is told at once.
    view.Edit(0, 0, u"x");
    EXPECT_EQ(view.inserts, 3);
    view.ClearText();
    EXPECT_EQ(view.removes, 2);
}

// A row completed in place: what was told of the open line goes, and the line comes again with
// the next frame, the caret still at the end.
TEST(ReceiveViewHeard, AnOpenLineReplacedIsHeardGoneAndAgain)
{
    HeardView view;
    view.resize(400, 200);
    view.AppendReceiveText(u"line\r\nab");
    view.Flush();
    view.ReplaceOpenLine(u"abc");
    EXPECT_EQ(view.removes, 1);
    EXPECT_EQ(view.removed, "ab");
    // Nothing was told of "abc" yet.
    view.ReplaceOpenLine(u"xy");
    EXPECT_EQ(view.removes, 1);
    view.Flush();
    EXPECT_EQ(view.inserts, 2);
    EXPECT_EQ(view.inserted, "line\nabxy");
    EXPECT_EQ(view.ReceivedText(), "line\nxy");
    EXPECT_EQ(view.CursorPosition(), view.Store().Size());
    EXPECT_EQ(view.Store().LineCount(), 2);
}

} // namespace
