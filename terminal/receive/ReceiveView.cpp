/*
 * Draws a store of text lines as wrapped rows in a scroll area, with a caret, a selection, search
 * marks and editing. A change to the store reaches storeChanged, which notes it and moves the
 * positions held here; storeDone then emits the changes and starts a timer, and frame brings the
 * top, the scroll bar, the painting and screen readers up to date. A place is a line's id and a
 * row within the line, so it holds while older lines go. Rows are counted when asked for and laid
 * out when shown, in caches that a new font or width empties.
 */
#include "ReceiveView.h"

#include "ReceiveAccessible.h"
#include "ReceiveSearch.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>

namespace {

// Around the text, as a plain text editor leaves it.
constexpr int kMargin = 4;
// The screen follows arriving text within a frame; while text keeps coming (the last frame was
// recent), ten times a second: with a fast stream every frame shows new rows only, and drawing
// their glyphs is most of what the stream costs.
constexpr int kFrameMs = 16;
constexpr int kStreamFrameMs = 100;
constexpr qint64 kStreamingWithinMs = 250;
// Lines kept laid out beyond those on the screen (a laid out line holds its glyphs), and row
// counts of lines other than plain.
constexpr qint64 kLaidAround = 8;
constexpr size_t kMostLaid = 512;
constexpr size_t kMostCounts = 8192;

const QColor kMarkColour(255, 235, 120);
const QColor kCurrentMarkColour(255, 150, 50);
const QColor kSentColour(0, 90, 200);

bool wordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

TReceiveView::TReceiveView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    InstallReceiveAccessible();
    // Device data gains nothing from typographic shaping (kerning, ligatures), and laying out
    // costs less without it; scripts that need shaping still get it.
    QFont unshaped = font();
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    setFont(unshaped);
    // The size the font resolves to, since a font set in points has no pixel size of its own.
    // SetFontPixels comes back to it for 0.
    startPixels_ = QFontInfo(unshaped).pixelSize();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    frame_.setSingleShot(true);
    connect(&frame_, &QTimer::timeout, this, &TReceiveView::frame);
    store_.SetSplitter([this](QStringView line) { return rows_.Cut(line); });
    store_.SetListener([this](qint64 position, qint64 removed, qint64 added) {
        storeChanged(position, removed, added);
    });
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this, [this] {
        if (hasFocus())
            caretChanged(false);
    });
    top_ = { store_.FirstLineId(), 0 };
    textFont();
}

TReceiveView::~TReceiveView() = default;

// ---- Text in, text out ----

void TReceiveView::AppendReceiveText(QStringView text, TLineTag tag)
{
    store_.Append(text, tag);
    storeDone();
}

void TReceiveView::CompleteLineBreak()
{
    store_.CompleteLineBreak();
    storeDone();
}

void TReceiveView::AddLine(QStringView line, TLineTag tag)
{
    store_.AddLine(line, tag);
    storeDone();
}

void TReceiveView::ReplaceOpenLine(QStringView line)
{
    const qint64 index = store_.LineCount() - 1;
    const qint64 start = store_.LineStart(index);
    // Screen readers were told of the line as it was: that goes, and the new line comes with
    // the next frame.
    if (toldSize_ > start) {
        if (ScreenReadersListen()) {
            QAccessibleTextRemoveEvent gone(
                this, int(start), store_.PositionText(start, toldSize_));
            Tell(gone);
        }
        toldSize_ = start;
    }
    // Laid out and counted as it was, perhaps at the same length.
    const qint64 id = store_.FirstLineId() + index;
    laid_.erase(id);
    rowCounts_.erase(id);
    editing_ = true; // neither arriving text nor the oldest lines going, to storeChanged
    store_.ReplaceOpen(line);
    editing_ = false;
    // storeChanged leaves these alone under editing_; without them the frame would neither follow
    // the end nor repaint for the new text.
    changedFrom_ = changedFrom_ < 0 ? id : std::min(changedFrom_, id);
    arrived_ = true;
    storeDone();
}

void TReceiveView::SetScrollbackLimit(int lines)
{
    store_.SetLimit(lines);
    storeDone();
}

void TReceiveView::ReplaceText(QStringView text)
{
    ClearText();
    AppendReceiveText(text);
}

void TReceiveView::ClearText()
{
    if (ScreenReadersListen() && toldSize_ > 0) {
        QAccessibleTextRemoveEvent gone(this, 0, store_.PositionText(0, toldSize_));
        Tell(gone);
    }
    store_.Clear();
    // What the listener noted down is dropped: TextReplaced stands for it, and a TextChanged with
    // old positions must not follow.
    changes_.clear();
    anchor_ = position_ = 0;
    marks_.clear();
    top_ = { store_.FirstLineId(), 0 };
    atEnd_ = true;
    arrived_ = false;
    toldSize_ = 0;
    laid_.clear();
    rowCounts_.clear();
    scratchIndex_ = -1;
    frame_.stop();
    syncBar();
    viewport()->update();
    emit TextReplaced();
    emit Scrolled();
}

// The store calls this with a change to its text; when lines go from the front, while they can
// still be read. It notes what storeDone and frame need and moves the positions held here.
void TReceiveView::storeChanged(qint64 position, qint64 removed, qint64 added)
{
    // The scratch line is known by its index alone, and a change may put other text at that index.
    scratchIndex_ = -1;
    if (removed > 0 && added == 0 && position == 0 && !editing_) {
        // The oldest lines are about to go: screen readers hear of what they were told of.
        const qint64 told = std::min(removed, toldSize_);
        if (ScreenReadersListen() && told > 0) {
            QAccessibleTextRemoveEvent gone(this, 0, store_.PositionText(0, told));
            Tell(gone);
        }
        toldSize_ -= told;
    } else if (removed == 0 && !editing_) {
        const qint64 id = store_.FirstLineId() + store_.LineAt(position);
        changedFrom_ = changedFrom_ < 0 ? id : std::min(changedFrom_, id);
        arrived_ = true;
    }
    // Where the caret, the selection and the marks were, the text moved.
    const auto shift = [&](qint64 &x) {
        // A position at or past the end of the removed part moves by the difference, one inside it
        // falls to its start. Removing 10 characters at 0 takes 25 to 15 and 4 to 0; inserting 5
        // at 20 takes 21 to 26 and leaves 20 where it is.
        if (x >= position + removed && (x > position || removed > 0))
            x += added - removed;
        else if (x > position)
            x = position;
    };
    shift(anchor_);
    shift(position_);
    if (removed > 0 || added > 0) {
        std::erase_if(marks_, [&](const Mark &m) {
            return removed > 0 && m.start < position + removed && m.end > position;
        });
        for (Mark &m : marks_) {
            qint64 start = m.start;
            qint64 end = m.end;
            shift(start);
            shift(end);
            m.start = int(start);
            m.end = int(end);
        }
    }
    // Noted here and emitted by storeDone, once the store's call has returned, so that slots read
    // a store that is done changing.
    changes_.push_back({ int(position), int(removed), int(added) });
}

void TReceiveView::storeDone()
{
    // Lines before the top went: the oldest left takes its place.
    if (top_.id < store_.FirstLineId())
        top_ = { store_.FirstLineId(), 0 };
    else if (indexOf(top_.id) >= store_.LineCount())
        top_ = { store_.FirstLineId() + store_.LineCount() - 1, 0 };
    // Taken out first: a slot may add text and come back here, and would otherwise add to the list
    // being walked.
    const std::vector<Change> changes = std::exchange(changes_, {});
    for (const Change &c : changes)
        emit TextChanged(c.position, c.removed, c.added);
    // A running timer is left alone, or a steady stream would put the frame off again and again.
    if (!changes.empty() && !frame_.isActive()) {
        // While text keeps coming, the screen is brought up to date less often: painting the
        // glyphs is most of what a stream costs.
        const bool streaming = lastFrame_.isValid() && lastFrame_.elapsed() < kStreamingWithinMs;
        frame_.start(streaming ? kStreamFrameMs : kFrameMs);
    }
}

void TReceiveView::Flush()
{
    frame();
}

// Settles the top first, then the bar, the painting and the screen readers, which go by it;
// Scrolled comes last, so that a slot finds the view settled.
void TReceiveView::frame()
{
    frame_.stop();
    lastFrame_.start();
    const Place before = top_;
    const qint64 caretBefore = position_;
    // With a selection the top stays, so that the text being selected does not move away. Once
    // rows lie below the screen atEnd_ turns false, and the view follows again after a return to
    // the end.
    if (arrived_ && atEnd_ && !HasSelection()) {
        anchor_ = position_ = store_.Size();
        top_ = endTop();
    }
    arrived_ = false;
    clampTop();
    atEnd_ = !(top_ < endTop());
    syncBar();
    // Text that arrives below the last row on the screen costs no painting.
    if (top_ != shownTop_ || (changedFrom_ >= 0 && changedFrom_ <= bottom().id))
        viewport()->update();
    changedFrom_ = -1;
    // Before the caret event, whose position may lie in text that readers have not heard of yet.
    tellScreenReaders();
    if (position_ != caretBefore && ScreenReadersListen()) {
        QAccessibleTextCursorEvent moved(this, int(position_));
        Tell(moved);
    }
    if (top_ != before)
        emit Scrolled();
}

bool TReceiveView::ScreenReadersListen() const
{
    return QAccessible::isActive();
}

void TReceiveView::Tell(QAccessibleEvent &event)
{
    QAccessible::updateAccessibility(&event);
}

// Tells the text since toldSize_ as one insertion, however many appends brought it. toldSize_
// moves on with nobody listening too, so a reader started later is not told of old text.
void TReceiveView::tellScreenReaders()
{
    const qint64 size = store_.Size();
    if (ScreenReadersListen() && size > toldSize_) {
        QAccessibleTextInsertEvent came(this, int(toldSize_), store_.PositionText(toldSize_, size));
        Tell(came);
    }
    toldSize_ = size;
}

// Counts no further than one more than VisibleLineCount: with 20 visible, 21 stands for 21 or
// more. When the lines are counted one by one, the empty line after a closing line break is left
// out.
int TReceiveView::DisplayLineCount()
{
    const int enough = std::max(VisibleLineCount(), 0) + 1;
    // Every line is at least one display line: with that many there is nothing to lay out.
    if (store_.HeldLines() >= enough)
        return enough;
    const qint64 count = store_.LineCount() - (store_.EndsWithLineBreak() ? 1 : 0);
    int lines = 0;
    for (qint64 i = 0; i < count && lines < enough; ++i)
        lines += rowsOf(i);
    return std::min(lines, enough);
}

// A row fewer than fit: a height of 208 with rows of 20 gives (208 - 8) / 20 - 1 = 9. A view lower
// than one row gives -1.
int TReceiveView::VisibleLineCount() const
{
    return (viewport()->height() - 2 * kMargin) / rowHeight_ - 1;
}

void TReceiveView::Search(TReceiveSearch &search, int from) const
{
    QString text;
    for (qint64 i = store_.LineAt(from); i < store_.LineCount(); ++i) {
        store_.LineText(i, text);
        search.Add(int(store_.LineStart(i)), text, store_.Continues(i));
    }
}

// ---- Rows ----

void TReceiveView::textFont()
{
    rowHeight_ = std::max(fontMetrics().height(), 1);
    relayout();
}

// For a new font or width, where the old row starts mean nothing. The top keeps its line, with its
// row limited to what the line now has, unless the view was at the end: then it goes to the new
// end.
void TReceiveView::relayout()
{
    rows_.Set(font(), std::max(viewport()->width() - 2 * kMargin, 1));
    laid_.clear();
    rowCounts_.clear();
    clampTop();
    if (atEnd_)
        top_ = endTop();
    syncBar();
    viewport()->update();
    emit Scrolled();
}

// Holds one line at a time: the reference shows another line's text after a call with another
// index.
const QString &TReceiveView::lineText(qint64 index) const
{
    if (index != scratchIndex_) {
        store_.LineText(index, scratch_);
        scratchIndex_ = index;
    }
    return scratch_;
}

// Goes from the cheapest answer to the dearest. A plain line is counted afresh, as adding up its
// advances costs little; other lines are laid out by Qt, so their counts are remembered. A
// remembered answer holds while the length is the same, which serves for a line that grows at its
// end; code that changes text in place must drop the entries itself, as Edit and ReplaceOpenLine
// do.
int TReceiveView::rowsOf(qint64 index) const
{
    const qint64 length = store_.LineLength(index);
    if (length == 0)
        return 1;
    const qint64 id = store_.FirstLineId() + index;
    if (const auto laid = laid_.find(id); laid != laid_.end() && laid->second.length == length)
        return int(laid->second.starts.size());
    if (store_.IsPlain(index))
        return rows_.Count(lineText(index), true);
    if (const auto known = rowCounts_.find(id);
        known != rowCounts_.end() && known->second.first == length)
        return known->second.second;
    if (rowCounts_.size() >= kMostCounts)
        rowCounts_.clear();
    const int rows = rows_.Count(lineText(index), false);
    rowCounts_[id] = { length, rows };
    return rows;
}

// Lays a line out, each row as a text layout of its own, or returns what is kept. The reference
// holds until the next call, which may empty the cache.
const TReceiveView::Laid &TReceiveView::laid(qint64 index) const
{
    const qint64 length = store_.LineLength(index);
    // Painting keeps those near the screen; other callers ask for a line or two at a time.
    if (laid_.size() >= kMostLaid)
        laid_.clear();
    Laid &laid = laid_[store_.FirstLineId() + index];
    if (laid.length == length)
        return laid;
    laid.length = length;
    laid.text = store_.LineText(index);
    rows_.Starts(laid.text, store_.IsPlain(index), laid.starts);
    laid.rows.clear();
    QTextOption option;
    // The rows are cut already by starts, so Qt must not wrap them again; hence also the very
    // large width. Starts 0, 3 and 8 in a line of 9 characters give rows of 3, 5 and 1.
    option.setWrapMode(QTextOption::NoWrap);
    for (size_t r = 0; r < laid.starts.size(); ++r) {
        const int start = laid.starts[r];
        const int end = r + 1 < laid.starts.size() ? laid.starts[r + 1] : int(laid.text.size());
        auto row = std::make_unique<QTextLayout>(laid.text.mid(start, end - start), font());
        row->setTextOption(option);
        // Keeps the shaped glyphs after endLayout, so that painting the row again does not shape
        // it again.
        row->setCacheEnabled(true);
        row->beginLayout();
        QTextLine line = row->createLine();
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
        row->endLayout();
        laid.rows.push_back(std::move(row));
    }
    return laid;
}

// Walks line by line, taking off the rows left in each, and stops at the first or last row of the
// text. With lines of 1, 3 and 2 rows, 3 down from the first row goes to the third row of the
// second line. The cost grows with the number of lines passed.
TReceiveView::Place TReceiveView::moved(Place from, qint64 rows) const
{
    const qint64 last = store_.LineCount() - 1;
    qint64 index = std::clamp<qint64>(indexOf(from.id), 0, last);
    qint64 row = std::clamp(from.row, 0, rowsOf(index) - 1);
    if (rows >= 0) {
        while (rows > 0) {
            const qint64 left = rowsOf(index) - 1 - row;
            if (rows <= left || index == last) {
                row += std::min(rows, left);
                break;
            }
            rows -= left + 1;
            ++index;
            row = 0;
        }
    } else {
        for (rows = -rows; rows > 0;) {
            if (rows <= row || index == 0) {
                row -= std::min(rows, row);
                break;
            }
            rows -= row + 1;
            --index;
            row = rowsOf(index) - 1;
        }
    }
    return { store_.FirstLineId() + index, int(row) };
}

int TReceiveView::rowsShown() const
{
    return std::max((viewport()->height() - 2 * kMargin) / rowHeight_, 1);
}

TReceiveView::Place TReceiveView::endTop() const
{
    const qint64 last = store_.LineCount() - 1;
    return moved({ store_.FirstLineId() + last, rowsOf(last) - 1 }, -(rowsShown() - 1));
}

TReceiveView::Place TReceiveView::bottom() const
{
    // Rounded up to take in a row that is partly in view: a height of 208 with rows of 30 has 6
    // whole rows, and (208 - 4 + 29) / 30 = 7 painted.
    const int painted = (viewport()->height() - kMargin + rowHeight_ - 1) / rowHeight_;
    return moved(top_, std::max(painted - 1, 0));
}

void TReceiveView::clampTop()
{
    const qint64 first = store_.FirstLineId();
    const qint64 index = std::clamp<qint64>(indexOf(top_.id), 0, store_.LineCount() - 1);
    if (indexOf(top_.id) != index)
        top_ = { first + index, 0 };
    top_.row = std::clamp(top_.row, 0, rowsOf(index) - 1);
}

void TReceiveView::setTop(Place top)
{
    // atEnd_ is set along with the top: reaching the end makes arriving text be followed, leaving
    // it stops that.
    const Place end = endTop();
    top = std::min(top, end);
    atEnd_ = top == end;
    if (top != top_) {
        top_ = top;
        viewport()->update();
        emit Scrolled();
    }
    syncBar();
}

// The bar counts lines, and the rows of the line at the top at the end: its value is the top's
// line, there the line and row.
void TReceiveView::syncBar()
{
    const Place end = endTop();
    const int endLine = int(indexOf(end.id));
    const int value
        = top_.id < end.id ? int(indexOf(top_.id)) : endLine + std::min(top_.row, end.row);
    QScrollBar *bar = verticalScrollBar();
    // The bar answers a new range or value through scrollContentsBy, which would put the top at
    // its line's first row and lose the row within it.
    settingBar_ = true;
    bar->setRange(0, endLine + end.row);
    bar->setPageStep(rowsShown());
    bar->setValue(value);
    settingBar_ = false;
}

void TReceiveView::scrollContentsBy(int, int)
{
    if (settingBar_)
        return;
    const Place end = endTop();
    const qint64 value = verticalScrollBar()->value();
    const qint64 endLine = indexOf(end.id);
    setTop(value < endLine ? Place { store_.FirstLineId() + value, 0 }
                           : Place { end.id, int(value - endLine) });
}

// A position where a row starts belongs to that row and not to the end of the one before: with
// starts 0, 3 and 8, offset 3 is in row 1.
TReceiveView::RowOf TReceiveView::Row(int position) const
{
    RowOf at;
    at.line = store_.LineAt(position);
    const int offset = int(position - store_.LineStart(at.line));
    const Laid &l = laid(at.line);
    at.row = int(std::upper_bound(l.starts.begin(), l.starts.end(), offset) - l.starts.begin()) - 1;
    at.start = l.starts[size_t(at.row)];
    at.end
        = size_t(at.row) + 1 < l.starts.size() ? l.starts[size_t(at.row) + 1] : int(l.text.size());
    return at;
}

std::pair<int, int> TReceiveView::VisibleRange() const
{
    const qint64 last = indexOf(bottom().id);
    return { int(store_.LineStart(indexOf(top_.id))),
        int(store_.LineStart(last) + store_.LineLength(last)) };
}

qint64 TReceiveView::positionAt(QPoint point) const
{
    const int y = point.y() - kMargin;
    // Division rounds towards zero, so points above the text are rounded by hand: with rows of 20,
    // y from -1 to -20 is row -1 and -21 is row -2.
    const qint64 wanted = y >= 0 ? y / rowHeight_ : -((rowHeight_ - 1 - y) / rowHeight_);
    // moved stops at the ends of the text, so fewer rows gone than wanted means that the point
    // lies beyond them.
    const Place at = moved(top_, wanted);
    // Beyond the first or the last row.
    if (wanted > 0 && rowsBetween(top_, at) < wanted)
        return store_.Size();
    if (wanted < 0 && rowsBetween(at, top_) < -wanted)
        return 0;
    const qint64 index = indexOf(at.id);
    const Laid &l = laid(index);
    const QTextLine line = l.rows[size_t(at.row)]->lineAt(0);
    return store_.LineStart(index) + l.starts[size_t(at.row)] + line.xToCursor(point.x() - kMargin);
}

int TReceiveView::PositionAt(QPoint point) const
{
    return int(positionAt(point));
}

qint64 TReceiveView::rowsBetween(Place from, Place to) const
{
    qint64 rows = 0;
    for (qint64 index = indexOf(from.id); index < indexOf(to.id); ++index)
        rows += rowsOf(index);
    return rows - from.row + to.row;
}

// Empty for a position off the screen. At the end of a row there is no character to measure, so
// the box is a pixel wide before it is aligned.
QRect TReceiveView::CharacterRect(int position) const
{
    const RowOf at = Row(position);
    const Place place { store_.FirstLineId() + at.line, at.row };
    if (place < top_ || bottom() < place)
        return {};
    const int y = kMargin + int(rowsBetween(top_, place)) * rowHeight_;
    const QTextLine line = laid(at.line).rows[size_t(at.row)]->lineAt(0);
    const int offset = int(position - store_.LineStart(at.line)) - at.start;
    const qreal x = line.cursorToX(offset);
    const qreal next = offset < at.end - at.start ? line.cursorToX(offset + 1) : x + 1;
    return QRectF(kMargin + x, y, std::max(next - x, 1.0), rowHeight_).toAlignedRect();
}

void TReceiveView::ShowPosition(int position)
{
    // A position out of full view goes to the top row, or as near as the end of the text allows,
    // unlike ensureCaretVisible, which scrolls no further than it must.
    const RowOf at = Row(position);
    const Place place { store_.FirstLineId() + at.line, at.row };
    if (place < top_ || moved(top_, rowsShown() - 1) < place)
        setTop(place);
}

// ---- Caret and selection ----

void TReceiveView::SetSelection(int anchor, int position)
{
    anchor_ = std::clamp<qint64>(anchor, 0, store_.Size());
    position_ = std::clamp<qint64>(position, 0, store_.Size());
    caretChanged(true);
    ensureCaretVisible();
}

void TReceiveView::ClearSelection()
{
    anchor_ = position_;
    caretChanged(true);
}

void TReceiveView::SelectAll()
{
    anchor_ = 0;
    position_ = store_.Size();
    caretChanged(true);
}

QString TReceiveView::SelectedText() const
{
    return store_.Text(std::min(anchor_, position_), std::max(anchor_, position_));
}

void TReceiveView::Copy() const
{
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

void TReceiveView::SetMarks(std::vector<Mark> marks)
{
    // Painting looks marks up by binary search, so they must be in document order and not overlap.
    marks_ = std::move(marks);
    viewport()->update();
}

void TReceiveView::placeCaret(qint64 position, bool extend)
{
    position_ = std::clamp<qint64>(position, 0, store_.Size());
    const bool hadSelection = HasSelection();
    if (!extend)
        anchor_ = position_;
    caretChanged(extend || hadSelection);
    ensureCaretVisible();
}

// Shows the caret at once and starts its blinking from there, so that it does not vanish while it
// moves. The flash time is a whole cycle: 1000 ms turns the caret on or off every 500 ms, and 0
// leaves it shown.
void TReceiveView::caretChanged(bool selectionChanged)
{
    caretShown_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
    viewport()->update();
    if (!ScreenReadersListen())
        return;
    QAccessibleTextCursorEvent moved(this, int(position_));
    Tell(moved);
    if (selectionChanged) {
        QAccessibleTextSelectionEvent selected(
            this, int(std::min(anchor_, position_)), int(std::max(anchor_, position_)));
        Tell(selected);
    }
}

// From below, the caret's row becomes the last whole row on the screen; from above, the first.
void TReceiveView::ensureCaretVisible()
{
    const RowOf at = Row(int(position_));
    const Place place { store_.FirstLineId() + at.line, at.row };
    if (place < top_)
        setTop(place);
    else if (moved(top_, rowsShown() - 1) < place)
        setTop(moved(place, -(rowsShown() - 1)));
}

// Takes the caret's x to the target row and finds the position for it there. x comes from the
// position alone, so a column lost in a short row is not found again. from is used before the
// second call of laid, which may empty the cache it points into.
qint64 TReceiveView::moveVertically(qint64 position, qint64 rows) const
{
    const RowOf at = Row(int(position));
    const qint64 index = at.line;
    const QTextLine from = laid(index).rows[size_t(at.row)]->lineAt(0);
    const qreal x = from.cursorToX(int(position - store_.LineStart(index)) - at.start);
    const Place target = moved({ store_.FirstLineId() + index, at.row }, rows);
    const qint64 targetIndex = indexOf(target.id);
    const Laid &l = laid(targetIndex);
    const int offset = l.rows[size_t(target.row)]->lineAt(0).xToCursor(x);
    return store_.LineStart(targetIndex) + l.starts[size_t(target.row)] + offset;
}

// In "ab, cd", position 1 gives 0 to 2, the comma at 2 gives just itself, and position 6, at the
// end, gives the word before it, 4 to 6.
std::pair<qint64, qint64> TReceiveView::wordAt(qint64 position) const
{
    const qint64 index = store_.LineAt(position);
    const qint64 start = store_.LineStart(index);
    const QString &text = lineText(index);
    qsizetype from = position - start;
    qsizetype to = from;
    if (to < text.size() && !wordChar(text[to]))
        return { position, position + 1 };
    while (from > 0 && wordChar(text[from - 1]))
        --from;
    while (to < text.size() && wordChar(text[to]))
        ++to;
    return { start + from, start + to };
}

// ---- Edits ----

void TReceiveView::Edit(int from, int to, QStringView text)
{
    from = int(std::clamp<qint64>(from, 0, store_.Size()));
    to = int(std::clamp<qint64>(to, from, store_.Size()));
    // Screen readers hear of what arrived first, so that the positions of the edit are theirs.
    tellScreenReaders();
    const bool tell = ScreenReadersListen();
    // Read while the store still has it, for the event sent after the change.
    const QString removed = tell && to > from ? store_.PositionText(from, to) : QString();
    editing_ = true;
    const qint64 inserted = store_.Replace(from, to, text);
    editing_ = false;
    // Text may have changed at the same length, and lines may have joined or split, so that ids
    // stand for other lines.
    laid_.clear();
    rowCounts_.clear();
    // Set after storeChanged has moved the old positions, so that the caret ends behind what went
    // in; inserted is the store's own count.
    anchor_ = position_ = from + inserted;
    // The two events below tell the whole change, the removal first since both start at from; the
    // next frame must not tell it again.
    toldSize_ = store_.Size();
    if (tell && !removed.isEmpty()) {
        QAccessibleTextRemoveEvent gone(this, from, removed);
        Tell(gone);
    }
    if (tell && inserted > 0) {
        QAccessibleTextInsertEvent came(this, from, store_.PositionText(from, from + inserted));
        Tell(came);
    }
    // The edit is not in changedFrom_, so caretChanged below is what has the view painted.
    storeDone();
    clampTop();
    caretChanged(true);
    ensureCaretVisible();
    syncBar();
}

// With empty text this deletes the selection, which is how cutting, Delete and Backspace work.
void TReceiveView::insertTyped(QStringView text)
{
    Edit(int(std::min(anchor_, position_)), int(std::max(anchor_, position_)), text);
}

// ---- Font ----

void TReceiveView::SetFontPixels(int pixels)
{
    // 0 stands for the font's starting size, and asking for that size in pixels comes to the same:
    // with a start of 13, 13 is stored and signalled as 0.
    pixels = pixels == 0 ? 0 : std::clamp(pixels, kMinFontPixels, kMaxFontPixels);
    if (pixels == startPixels_)
        pixels = 0;
    if (pixels == fontPixels_)
        return;
    fontPixels_ = pixels;
    QFont chosen = font();
    chosen.setPixelSize(pixels == 0 ? startPixels_ : pixels);
    setFont(chosen);
    emit FontPixelsChanged(pixels);
}

void TReceiveView::SetFixedPitch(bool fixed)
{
    // plainFont_ holds the font to go back to, and by having a value tells that the fixed one is
    // in use.
    if (fixed == plainFont_.has_value())
        return;
    QFont chosen;
    if (fixed) {
        plainFont_ = font();
        chosen = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // A monospaced face with ideographs of its own, where there is one: they are exactly two
        // columns wide, which a fallback face's ideographs beside another face's letters are not.
        chosen.setFamilies({ QStringLiteral("Noto Sans Mono CJK SC"), chosen.family() });
        chosen.setStyleHint(QFont::Monospace);
        chosen.setStyleStrategy(QFont::PreferNoShaping);
    } else {
        chosen = *std::exchange(plainFont_, std::nullopt);
    }
    // The size may have been zoomed since the plain font was put away, and stays with the view.
    chosen.setPixelSize(QFontInfo(font()).pixelSize());
    setFont(chosen);
}

void TReceiveView::zoom(int steps)
{
    const int now = fontPixels_ != 0 ? fontPixels_ : QFontInfo(font()).pixelSize();
    const int wanted = std::clamp(now + steps, kMinFontPixels, kMaxFontPixels);
    if (wanted != now)
        SetFontPixels(wanted);
}

// ---- Events ----

bool TReceiveView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys the view acts on go to it before any shortcut of the window.
        auto *key = static_cast<QKeyEvent *>(event);
        const bool typed = !key->text().isEmpty() && key->text().front().isPrint()
            && !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        // Accepting claims the key and does nothing else; Qt then sends it as a key press, where
        // keyPressEvent acts. Both must take the same keys.
        if (typed || keyAction(key) != nullptr) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TReceiveView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        textFont();
}

void TReceiveView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void TReceiveView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    clampTop();
    const int height = viewport()->height();
    const qint64 selectionStart = std::min(anchor_, position_);
    const qint64 selectionEnd = std::max(anchor_, position_);
    const bool caret = hasFocus() && caretShown_;
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    QTextCharFormat marked;
    marked.setBackground(kMarkColour);
    QTextCharFormat current;
    current.setBackground(kCurrentMarkColour);

    qint64 index = indexOf(top_.id);
    size_t row = size_t(top_.row);
    int y = kMargin;
    const QRect dirty = event->rect();
    for (; index < store_.LineCount() && y < height; ++index, row = 0) {
        // A line wholly outside the part to paint (a blinking caret's) is not laid out.
        const int rows = rowsOf(index) - int(row);
        if (y + rows * rowHeight_ <= dirty.top() || y > dirty.bottom()) {
            y += rows * rowHeight_;
            continue;
        }
        const Laid &l = laid(index);
        const qint64 start = store_.LineStart(index);
        painter.setPen(
            store_.Tag(index) == TLineTag::Sent ? kSentColour : palette().color(QPalette::Text));
        for (; row < l.rows.size() && y < height; ++row, y += rowHeight_) {
            if (y + rowHeight_ <= dirty.top() || y > dirty.bottom())
                continue;
            const qint64 rowStart = start + l.starts[row];
            const bool lastRow = row + 1 == l.rows.size();
            const qint64 rowEnd = start + (lastRow ? l.text.size() : l.starts[row + 1]);
            QList<QTextLayout::FormatRange> formats;
            // Cuts a range to the row and counts it from the row's start: a selection of 10 to 50
            // on a row of 30 to 45 gives 0 for 15 characters. Ranges that miss the row are left
            // out.
            const auto add = [&](qint64 from, qint64 to, const QTextCharFormat &format) {
                from = std::max(from, rowStart);
                to = std::min(to, rowEnd);
                if (from < to)
                    formats.append({ int(from - rowStart), int(to - from), format });
            };
            const auto firstMark = std::lower_bound(marks_.begin(), marks_.end(), rowStart,
                [](const Mark &m, qint64 p) { return m.end <= p; });
            for (auto m = firstMark; m != marks_.end() && m->start < rowEnd; ++m)
                add(m->start, m->end, m->current ? current : marked);
            add(selectionStart, selectionEnd, selected);
            const QTextLayout &layout = *l.rows[row];
            const QPointF at(kMargin, y);
            layout.draw(&painter, at, formats);
            // A selected line break shows as a space's width after the line.
            if (lastRow && selectionStart <= rowEnd && selectionEnd > rowEnd)
                painter.fillRect(QRectF(at.x() + layout.lineAt(0).naturalTextWidth(), y,
                                     fontMetrics().horizontalAdvance(QChar(u' ')), rowHeight_),
                    selected.background());
            // At a wrap the caret is drawn at the start of the later row, as Row has it; the
            // position at a row's end is drawn there just for the line's last row.
            if (caret && position_ >= rowStart && (position_ < rowEnd || lastRow)
                && position_ <= rowEnd)
                layout.drawCursor(&painter, at, int(position_ - rowStart));
        }
    }
    shownTop_ = top_;
    // Those a few lines from the screen are laid out again when they come back.
    const qint64 firstKept = top_.id - kLaidAround;
    const qint64 lastKept = store_.FirstLineId() + index + kLaidAround;
    if (qint64(laid_.size()) > lastKept - firstKept)
        std::erase_if(laid_,
            [&](const auto &entry) { return entry.first < firstKept || entry.first > lastKept; });
}

void TReceiveView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        viewport()->update(CharacterRect(int(position_)).adjusted(-2, 0, 2, 0));
    } else if (event->timerId() == dragScroll_.timerId()) {
        // The mouse held above or below the view while selecting: a row at a time.
        const int height = viewport()->height();
        const int rows = dragAt_.y() < 0 ? -1 : dragAt_.y() >= height ? 1 : 0;
        if (rows == 0) {
            dragScroll_.stop();
            return;
        }
        // A mouse held still sends no events, so the timer goes on from the last point seen. The
        // point is pulled into the view, so that the caret lands on a row at its edge.
        setTop(moved(top_, rows));
        placeCaret(positionAt(QPoint(dragAt_.x(), std::clamp(dragAt_.y(), 0, height - 1))), true);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void TReceiveView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    caretChanged(false);
}

void TReceiveView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update();
}

void TReceiveView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    selecting_ = true;
    placeCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void TReceiveView::mouseMoveEvent(QMouseEvent *event)
{
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return;
    dragAt_ = event->position().toPoint();
    const int height = viewport()->height();
    if (dragAt_.y() < 0 || dragAt_.y() >= height) {
        // Not started again with each move, which would hold the first step off while the mouse
        // moves.
        if (!dragScroll_.isActive())
            dragScroll_.start(50, this);
        return;
    }
    dragScroll_.stop();
    placeCaret(positionAt(dragAt_), true);
}

void TReceiveView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    selecting_ = false;
    dragScroll_.stop();
    // What the mouse selected is X11's selection, for a middle click elsewhere.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (HasSelection() && clipboard->supportsSelection())
        clipboard->setText(SelectedText(), QClipboard::Selection);
}

void TReceiveView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto [from, to] = wordAt(positionAt(event->position().toPoint()));
    anchor_ = from;
    position_ = to;
    caretChanged(true);
}

void TReceiveView::wheelEvent(QWheelEvent *event)
{
    // Fine wheels send parts of a notch, which add up: three events of 50, with 120 to a notch,
    // give one notch at the third and keep 30.
    wheelAngle_ += event->angleDelta().y();
    const int notches = wheelAngle_ / QWheelEvent::DefaultDeltasPerStep;
    wheelAngle_ %= QWheelEvent::DefaultDeltasPerStep;
    if (event->modifiers() & Qt::ControlModifier)
        zoom(notches);
    else if (notches != 0)
        setTop(moved(top_, -qint64(notches) * QApplication::wheelScrollLines()));
    event->accept();
}

// The menu is a child of the view and would live as long as it; whoever shows the menu sees to its
// end, as contextMenuEvent does by having it deleted on close. popup returns at once, so the menu
// must outlive that call.
QMenu *TReceiveView::MakeContextMenu()
{
    auto *menu = new QMenu(this);
    QAction *copy = menu->addAction(tr("复制(&C)"), this, &TReceiveView::Copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(HasSelection());
    QAction *all = menu->addAction(tr("全选(&A)"), this, &TReceiveView::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    return menu;
}

void TReceiveView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = MakeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TReceiveView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty())
        insertTyped(event->commitString());
    event->accept();
}

QVariant TReceiveView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // The rectangle is in the viewport's coordinates and is asked for in the widget's.
        return CharacterRect(int(position_)).translated(viewport()->pos());
    case Qt::ImCursorPosition:
        // Counted within the line that ImSurroundingText gives, so the two must go by the same
        // line.
        return int(position_ - store_.LineStart(store_.LineAt(position_)));
    case Qt::ImSurroundingText:
        return lineText(store_.LineAt(position_));
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// What a key does to the caret, the selection and the text.
const TReceiveView::KeyAction *TReceiveView::keyAction(const QKeyEvent *key) const
{
    // Indexes of the actions that other keys do too.
    constexpr size_t kZoomIn = 4;
    constexpr size_t kBackspace = 9;
    // The first entry that matches is taken. kZoomIn and kBackspace count entries from 0, so one
    // put in ahead of them must raise them too.
    static const KeyAction actions[] = {
        { QKeySequence::SelectAll, [](TReceiveView &v) { v.SelectAll(); } },
        { QKeySequence::Copy, [](TReceiveView &v) { v.Copy(); } },
        { QKeySequence::Cut,
            [](TReceiveView &v) {
                v.Copy();
                v.insertTyped({});
            } },
        { QKeySequence::Paste,
            [](TReceiveView &v) { v.insertTyped(QGuiApplication::clipboard()->text()); } },
        { QKeySequence::ZoomIn, [](TReceiveView &v) { v.zoom(1); } },
        { QKeySequence::ZoomOut, [](TReceiveView &v) { v.zoom(-1); } },
        { QKeySequence::InsertParagraphSeparator, [](TReceiveView &v) { v.insertTyped(u"\n"); } },
        { QKeySequence::InsertLineSeparator, [](TReceiveView &v) { v.insertTyped(u"\n"); } },
        { QKeySequence::Delete,
            [](TReceiveView &v) {
                // With nothing selected the next character becomes the selection and goes with it;
                // at the end of the text the range is empty and nothing goes.
                if (!v.HasSelection())
                    v.anchor_ = v.nextChar(v.position_);
                v.insertTyped({});
            } },
        { QKeySequence::Backspace,
            [](TReceiveView &v) {
                if (!v.HasSelection())
                    v.anchor_ = v.previousChar(v.position_);
                v.insertTyped({});
            } },
        { QKeySequence::MoveToNextChar,
            [](TReceiveView &v) { v.move(v.nextChar(v.position_), false); } },
        { QKeySequence::SelectNextChar,
            [](TReceiveView &v) { v.move(v.nextChar(v.position_), true); } },
        { QKeySequence::MoveToPreviousChar,
            [](TReceiveView &v) { v.move(v.previousChar(v.position_), false); } },
        { QKeySequence::SelectPreviousChar,
            [](TReceiveView &v) { v.move(v.previousChar(v.position_), true); } },
        { QKeySequence::MoveToNextWord,
            [](TReceiveView &v) { v.move(v.nextWord(v.position_), false); } },
        { QKeySequence::SelectNextWord,
            [](TReceiveView &v) { v.move(v.nextWord(v.position_), true); } },
        { QKeySequence::MoveToPreviousWord,
            [](TReceiveView &v) { v.move(v.previousWord(v.position_), false); } },
        { QKeySequence::SelectPreviousWord,
            [](TReceiveView &v) { v.move(v.previousWord(v.position_), true); } },
        { QKeySequence::MoveToNextLine,
            [](TReceiveView &v) { v.move(v.moveVertically(v.position_, 1), false); } },
        { QKeySequence::SelectNextLine,
            [](TReceiveView &v) { v.move(v.moveVertically(v.position_, 1), true); } },
        { QKeySequence::MoveToPreviousLine,
            [](TReceiveView &v) { v.move(v.moveVertically(v.position_, -1), false); } },
        { QKeySequence::SelectPreviousLine,
            [](TReceiveView &v) { v.move(v.moveVertically(v.position_, -1), true); } },
        { QKeySequence::MoveToNextPage, [](TReceiveView &v) { v.page(1, false); } },
        { QKeySequence::SelectNextPage, [](TReceiveView &v) { v.page(1, true); } },
        { QKeySequence::MoveToPreviousPage, [](TReceiveView &v) { v.page(-1, false); } },
        { QKeySequence::SelectPreviousPage, [](TReceiveView &v) { v.page(-1, true); } },
        { QKeySequence::MoveToStartOfLine, [](TReceiveView &v) { v.move(v.rowStart(), false); } },
        { QKeySequence::SelectStartOfLine, [](TReceiveView &v) { v.move(v.rowStart(), true); } },
        { QKeySequence::MoveToEndOfLine, [](TReceiveView &v) { v.move(v.rowEnd(), false); } },
        { QKeySequence::SelectEndOfLine, [](TReceiveView &v) { v.move(v.rowEnd(), true); } },
        { QKeySequence::MoveToStartOfDocument, [](TReceiveView &v) { v.move(0, false); } },
        { QKeySequence::SelectStartOfDocument, [](TReceiveView &v) { v.move(0, true); } },
        { QKeySequence::MoveToEndOfDocument,
            [](TReceiveView &v) { v.move(v.store_.Size(), false); } },
        { QKeySequence::SelectEndOfDocument,
            [](TReceiveView &v) { v.move(v.store_.Size(), true); } },
    };
    for (const KeyAction &action : actions)
        if (key->matches(action.key))
            return &action;
    // Backspace is a standard key only where another key does the same.
    if (key->key() == Qt::Key_Backspace && !(key->modifiers() & ~Qt::ShiftModifier))
        return &actions[kBackspace];
    // Ctrl+= as well as Ctrl++: the same key on most keyboards.
    if (key->key() == Qt::Key_Equal && key->modifiers() == Qt::ControlModifier)
        return &actions[kZoomIn];
    return nullptr;
}

void TReceiveView::keyPressEvent(QKeyEvent *event)
{
    if (const KeyAction *action = keyAction(event)) {
        action->act(*this);
        return;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text.front().isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        insertTyped(text);
        return;
    }
    event->ignore();
}

void TReceiveView::move(qint64 position, bool extend)
{
    placeCaret(position, extend);
}

void TReceiveView::page(int direction, bool extend)
{
    const qint64 rows = direction * qint64(rowsShown());
    // Top and caret move by the same number of rows, so away from the ends of the text the caret
    // keeps its height on the screen. Scrolling comes before placeCaret, which would otherwise
    // scroll by itself to show the caret.
    const qint64 target = moveVertically(position_, rows);
    setTop(moved(top_, rows));
    placeCaret(target, extend);
}

qint64 TReceiveView::nextChar(qint64 position) const
{
    if (position >= store_.Size())
        return position;
    // Two UTF-16 units are looked at, since a character outside the basic plane is a surrogate
    // pair, and the caret must not stop in the middle of it.
    const QString text = store_.PositionText(position, position + 2);
    return position + (text.size() == 2 && text[0].isHighSurrogate() ? 2 : 1);
}

qint64 TReceiveView::previousChar(qint64 position) const
{
    if (position <= 0)
        return position;
    const QString text = store_.PositionText(std::max<qint64>(position - 2, 0), position);
    return position - (text.size() == 2 && text[1].isLowSurrogate() ? 2 : 1);
}

// Goes past the rest of the word and what separates it from the next: in "ab, cd", 0 goes to 4. At
// most a piece's length is looked at, so a longer word takes several steps.
qint64 TReceiveView::nextWord(qint64 position) const
{
    const QString text = store_.PositionText(position, position + TLineStore::kPieceLength);
    qsizetype i = 0;
    while (i < text.size() && wordChar(text[i]))
        ++i;
    while (i < text.size() && !wordChar(text[i]))
        ++i;
    return position + i;
}

qint64 TReceiveView::previousWord(qint64 position) const
{
    const qint64 from = std::max<qint64>(position - TLineStore::kPieceLength, 0);
    const QString text = store_.PositionText(from, position);
    qsizetype i = text.size();
    while (i > 0 && !wordChar(text[i - 1]))
        --i;
    while (i > 0 && wordChar(text[i - 1]))
        --i;
    return from + i;
}

qint64 TReceiveView::rowStart() const
{
    const RowOf at = Row(int(position_));
    return store_.LineStart(at.line) + at.start;
}

// Row gives the position at.end of a wrapped row to the row after it, so a caret put there would
// show a row further down.
qint64 TReceiveView::rowEnd() const
{
    const RowOf at = Row(int(position_));
    const qint64 start = store_.LineStart(at.line);
    // A wrapped row ends before the space it wrapped after.
    if (at.end < store_.LineLength(at.line) && at.end > at.start
        && lineText(at.line)[at.end - 1] == u' ')
        return start + at.end - 1;
    return start + at.end;
}
