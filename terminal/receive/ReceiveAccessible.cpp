/*
 * Presents the receive view to screen readers and other assistive tools through Qt's accessibility
 * interfaces. A factory creates the object for a view; it keeps no text or selection itself but
 * asks the view and its line store on each call. Offsets are the store's positions, with line
 * separators counted. Queries for the text at, before or after an offset find a range with unitAt
 * and read it with unitText, while changes go to the view's Edit.
 */
#include "ReceiveAccessible.h"

#include "ReceiveView.h"

#include <QTextBoundaryFinder>

namespace {

QAccessibleInterface *receiveAccessible(const QString &className, QObject *object)
{
    // Qt tries the names of base classes too when a class has no interface of its own, so classes
    // derived from the view can get here. Returning null leaves other objects to other factories.
    if (className == QLatin1String(TReceiveView::staticMetaObject.className())
        && object->isWidgetType())
        return new TReceiveAccessible(static_cast<TReceiveView *>(object));
    return nullptr;
}

} // namespace

void InstallReceiveAccessible()
{
    // The static's initializer runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(receiveAccessible);
        return true;
    }();
    (void)installed;
}

TReceiveAccessible::TReceiveAccessible(TReceiveView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

TReceiveView &TReceiveAccessible::view() const
{
    // The cast holds because the constructor accepts nothing but a TReceiveView.
    return *static_cast<TReceiveView *>(widget());
}

void *TReceiveAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The casts matter: each interface is a base at its own address, and the caller turns the void
    // pointer back into exactly that type.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TReceiveAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

QString TReceiveAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return text(0, characterCount());
    return QAccessibleWidget::text(t);
}

// There is at most one selection, index 0. The anchor lies after the cursor when selecting
// backwards, so the two are ordered here: anchor 9 and cursor 4 give 4 to 9.
void TReceiveAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    const TReceiveView &v = view();
    if (selectionIndex != 0 || !v.HasSelection()) {
        *startOffset = *endOffset = 0;
        return;
    }
    *startOffset = std::min(v.Anchor(), v.CursorPosition());
    *endOffset = std::max(v.Anchor(), v.CursorPosition());
}

int TReceiveAccessible::selectionCount() const
{
    return view().HasSelection() ? 1 : 0;
}

void TReceiveAccessible::addSelection(int startOffset, int endOffset)
{
    // The view has a single selection, so adding one sets that one.
    setSelection(0, startOffset, endOffset);
}

void TReceiveAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view().ClearSelection();
}

void TReceiveAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        view().SetSelection(startOffset, endOffset);
}

int TReceiveAccessible::cursorPosition() const
{
    return view().CursorPosition();
}

void TReceiveAccessible::setCursorPosition(int position)
{
    // The cursor is placed as an empty selection, both ends at the same position.
    view().SetSelection(position, position);
}

QString TReceiveAccessible::text(int startOffset, int endOffset) const
{
    // PositionText and not Text, which leaves out the separators between the pieces of a long
    // line. With a line cut after 1000 characters, the offsets behind the cut would then be one
    // off.
    return view().Store().PositionText(startOffset, endOffset);
}

int TReceiveAccessible::characterCount() const
{
    return int(view().Store().Size());
}

// Returns a half-open range around the offset, which is clamped to the text first. Ranges stay
// within one store line, except for NoBoundary, which takes the whole text, and CharBoundary,
// which ends where the view says the next character starts.
std::pair<int, int> TReceiveAccessible::unitAt(
    int offset, QAccessible::TextBoundaryType boundaryType) const
{
    const TReceiveView &v = view();
    const TLineStore &store = v.Store();
    const int size = int(store.Size());
    offset = std::clamp(offset, 0, size);
    const qint64 line = store.LineAt(offset);
    const int start = int(store.LineStart(line));
    const int length = int(store.LineLength(line));
    // A line's unit takes its line break with it, as the text holds it.
    const int separator = line + 1 < store.LineCount() ? 1 : 0;
    switch (boundaryType) {
    case QAccessible::CharBoundary:
        return { offset, int(v.nextChar(offset)) };
    case QAccessible::NoBoundary:
        return { 0, size };
    // Pieces of a long line are store lines, so each counts as a paragraph of its own.
    case QAccessible::ParagraphBoundary:
        return { start, start + length + separator };
    case QAccessible::LineBoundary: {
        const TReceiveView::RowOf row = v.Row(offset);
        // Row bounds count from the line's start. Only the row that ends the line takes the
        // separator: in a line of 50 at 100, a row from 30 to 50 gives 130 to 151.
        return { start + row.start, start + row.end + (row.end == length ? separator : 0) };
    }
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
        break;
    }
    // With the break appended, an offset on the separator is inside the finder's text as well.
    const QString text = store.LineText(line) + (separator ? QStringLiteral("\n") : QString());
    QTextBoundaryFinder boundary(boundaryType == QAccessible::WordBoundary
            ? QTextBoundaryFinder::Word
            : QTextBoundaryFinder::Sentence,
        text);
    // Word boundaries also fall between punctuation and spaces. Stopping only where an item starts
    // or ends keeps such a run together: in "a, b" offset 2 gives 1 to 3, the comma and the space.
    const auto atItemEdge = [&] {
        return (boundary.boundaryReasons()
                   & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem))
            != 0;
    };
    boundary.setPosition(offset - start);
    while (!atItemEdge() && boundary.toPreviousBoundary() > 0) { }
    // The finder's position is -1 once it has run off the text; here that means the start, and
    // below the end.
    const int from = std::max(int(boundary.position()), 0);
    while (boundary.toNextBoundary() >= 0 && boundary.position() < text.size() && !atItemEdge()) { }
    const int to = boundary.position() < 0 ? int(text.size()) : int(boundary.position());
    return { start + from, start + std::max(to, from) };
}

QString TReceiveAccessible::unitText(
    std::pair<int, int> unit, int *startOffset, int *endOffset) const
{
    *startOffset = unit.first;
    *endOffset = unit.second;
    return text(unit.first, unit.second);
}

QString TReceiveAccessible::textAtOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > characterCount())
        return {};
    return unitText(unitAt(offset, boundaryType), startOffset, endOffset);
}

QString TReceiveAccessible::textBeforeOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > characterCount())
        return {};
    // The unit before is the one holding the character just ahead of this unit. For paragraphs in
    // "ab\ncd", offset 4 is in 3 to 5, so position 2 is looked up and gives 0 to 3.
    const int at = unitAt(offset, boundaryType).first;
    if (at == 0)
        return {};
    return unitText(unitAt(at - 1, boundaryType), startOffset, endOffset);
}

QString TReceiveAccessible::textAfterOffset(
    int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > characterCount())
        return {};
    const int after = unitAt(offset, boundaryType).second;
    // A unit that reaches the end has none after it, so an empty last line is not reported.
    if (after >= characterCount())
        return {};
    return unitText(unitAt(after, boundaryType), startOffset, endOffset);
}

QRect TReceiveAccessible::characterRect(int offset) const
{
    const QRect rect = view().CharacterRect(offset);
    if (rect.isEmpty())
        return {};
    // The view answers in viewport coordinates, while accessibility clients expect screen
    // coordinates.
    return rect.translated(view().viewport()->mapToGlobal(QPoint(0, 0)));
}

int TReceiveAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = view().viewport()->mapFromGlobal(point);
    // Points on the frame or scroll bars are outside the viewport and match no character.
    if (!view().viewport()->rect().contains(local))
        return -1;
    return view().PositionAt(local);
}

void TReceiveAccessible::scrollToSubstring(int startIndex, int)
{
    // Only the start is brought into view; the end index is ignored.
    view().ShowPosition(startIndex);
}

QString TReceiveAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    // One run without attributes of its own.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void TReceiveAccessible::deleteText(int startOffset, int endOffset)
{
    // Deleting, inserting and replacing are one Edit: deleting passes empty text, inserting an
    // empty range.
    view().Edit(startOffset, endOffset, {});
}

void TReceiveAccessible::insertText(int offset, const QString &text)
{
    view().Edit(offset, offset, text);
}

void TReceiveAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    view().Edit(startOffset, endOffset, text);
}
