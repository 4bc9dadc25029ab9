// What screen readers get of the receive view: an editable, multi-line text through Qt's
// accessible text interfaces, in the view's positions (a '\n' between any two lines of the
// store). The text at an offset comes by character, word, sentence, line (a row on the screen),
// paragraph (a line of the store) or the whole; the caret, the selection and the rectangle of a
// character too. The view tells of new text once a frame (ReceiveView.h).
#pragma once

#include <QAccessibleWidget>

class TReceiveView;

class TReceiveAccessible final : public QAccessibleWidget,
                                 public QAccessibleTextInterface,
                                 public QAccessibleEditableTextInterface
{
public:
    explicit TReceiveAccessible(TReceiveView *view);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
        int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
        int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
        int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    TReceiveView &view() const;
    // The unit of the boundary type that holds offset; empty at the very end.
    std::pair<int, int> unitAt(int offset, QAccessible::TextBoundaryType boundaryType) const;
    QString unitText(std::pair<int, int> unit, int *startOffset, int *endOffset) const;
};

// Lets QAccessible make a TReceiveAccessible for every receive view; once is enough.
void InstallReceiveAccessible();
