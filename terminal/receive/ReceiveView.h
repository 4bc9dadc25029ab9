// The receive area: a view over a line store (LineStore.h) that lays out and paints only the
// lines on the screen.
//
// Appended text goes into the store at once; the screen, the scroll bar and screen readers are
// brought up to date at most once a frame, and the screen only when what it shows changed. Lines
// wrap at the view's width; the scroll bar counts the store's lines, as a plain text editor
// counts its paragraphs. While the view is at the end and nothing is selected, arriving text
// keeps the end in view; scrolled up or with a selection it stays where the user put it, also
// while the oldest lines are dropped above it.
//
// The text can be selected with the mouse and the keyboard and copied as received (pieces of a
// long line joined, lines ended by '\n'); it can be edited too, without undo. Search marks are
// drawn over the text. Ctrl+wheel and Ctrl+plus/minus change the font size. Screen readers get
// the text, the caret and the selection through Qt's accessible text interface
// (ReceiveAccessible.h).
#pragma once

#include "LineStore.h"
#include "ReceiveRows.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QTimer>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QAccessibleEvent;
class QMenu;
class QTextLayout;
class TReceiveSearch;

class TReceiveView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int kDefaultScrollbackLines = TLineStore::kDefaultLimitLines;
    static constexpr int kScrollbackColumns = TLineStore::kColumnsPerLine;
    static constexpr int kMinFontPixels = 6;
    static constexpr int kMaxFontPixels = 72;

    explicit TReceiveView(QWidget *parent = nullptr);
    ~TReceiveView() override;

    const TLineStore &Store() const { return store_; }

    // How many lines the view keeps (at least 1); the oldest beyond go at once.
    void SetScrollbackLimit(int lines);
    int ScrollbackLimit() const { return store_.Limit(); }

    bool IsEmpty() const { return store_.IsEmpty(); }
    // Nothing but characters of codes 0 to 32.
    bool IsBlank() const { return store_.IsBlank(); }
    bool EndsWithLineBreak() const { return store_.EndsWithLineBreak(); }
    bool EndsWithCarriageReturn() const { return store_.EndsWithCarriageReturn(); }

    // As the store takes them (LineStore.h); the screen follows within a frame.
    void AppendReceiveText(QStringView text, TLineTag tag = TLineTag::Received);
    void CompleteLineBreak();
    void AddLine(QStringView line, TLineTag tag = TLineTag::Received);
    void ReplaceOpenLine(QStringView line);
    void ReplaceText(QStringView text);
    // Empties the view at once.
    void ClearText();
    // Brings the screen, the scroll bar and screen readers up to date now.
    void Flush();

    // The text as received and typed, long lines whole (as copying gives it).
    QString ReceivedText() const { return store_.ReceivedText(); }

    // Display lines, each wrapped piece counting as one, without the empty line after a final
    // line break; counted no further than one more than VisibleLineCount(), which is all that
    // automatic clearing asks.
    int DisplayLineCount();
    // Whole lines the view shows, minus one.
    int VisibleLineCount() const;
    // The display lines of a line of the store.
    int Rows(qint64 line) const { return rowsOf(line); }

    // Hands search the lines from the one that holds position from on.
    void Search(TReceiveSearch &search, int from = 0) const;

    // The caret and the selection, in positions of the store.
    int CursorPosition() const { return int(position_); }
    int Anchor() const { return int(anchor_); }
    bool HasSelection() const { return anchor_ != position_; }
    // Selects from anchor to position and brings position into view.
    void SetSelection(int anchor, int position);
    void ClearSelection();
    void SelectAll();
    // The selected text as received.
    QString SelectedText() const;
    void Copy() const;

    // Search marks drawn behind the text; the current one in a colour of its own. They move with
    // the text, and go with it.
    struct Mark
    {
        int start = 0;
        int end = 0;
        bool current = false;
    };
    void SetMarks(std::vector<Mark> marks);
    const std::vector<Mark> &Marks() const { return marks_; }

    // The position nearest to a point of the viewport.
    int PositionAt(QPoint point) const;
    // From the start of the first line on the screen to the end of the last.
    std::pair<int, int> VisibleRange() const;
    // The rectangle of the character at position in the viewport, or an empty one off screen.
    QRect CharacterRect(int position) const;
    // Shows position, at the top when it is off screen.
    void ShowPosition(int position);

    // The font's size in pixels, 0 for the one the view started with.
    int FontPixels() const { return fontPixels_; }
    void SetFontPixels(int pixels);
    // A font whose characters are all as wide (ideographs twice as wide), for text in columns,
    // or back to the font the view had before; the size stays.
    void SetFixedPitch(bool fixed);

    // The context menu: copy and select all. The caller owns it.
    QMenu *MakeContextMenu();

    // The user's edit, as typing makes it: from to to becomes text, and the caret goes after it.
    void Edit(int from, int to, QStringView text);

signals:
    // The text was replaced at once (cleared): positions from before mean nothing any more.
    void TextReplaced();
    // The text changed at position: removed characters went, added came.
    void TextChanged(int position, int removed, int added);
    // What the screen shows moved.
    void Scrolled();
    void FontPixelsChanged(int pixels);

protected:
    // Screen readers are told only while one listens.
    virtual bool ScreenReadersListen() const;
    virtual void Tell(QAccessibleEvent &event);

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    friend class TReceiveAccessible;

    // The store line and row that hold position, and where that row starts and ends in the line.
    struct RowOf
    {
        qint64 line = 0;
        int row = 0;
        int start = 0;
        int end = 0;
    };
    RowOf Row(int position) const;

    // A row of the view: a store line by id, and a row of it.
    struct Place
    {
        qint64 id = 0;
        int row = 0;
        bool operator==(const Place &) const = default;
        auto operator<=>(const Place &) const = default;
    };
    // A line laid out for the screen: its rows, each shaped on its own.
    struct Laid
    {
        qint64 length = -1;
        QString text;
        std::vector<int> starts;
        std::vector<std::unique_ptr<QTextLayout>> rows;
    };

    struct Change
    {
        int position;
        int removed;
        int added;
    };
    struct KeyAction
    {
        QKeySequence::StandardKey key;
        void (*act)(TReceiveView &view);
    };

    void storeChanged(qint64 position, qint64 removed, qint64 added);
    // After every change of the store: the top kept within the text, the changes told.
    void storeDone();
    void frame();
    void tellScreenReaders();
    void textFont();
    void relayout();

    qint64 indexOf(qint64 id) const { return id - store_.FirstLineId(); }
    // The text of a line, kept until the next line is asked for or the store changes.
    const QString &lineText(qint64 index) const;
    int rowsOf(qint64 index) const;
    const Laid &laid(qint64 index) const;
    // A place rows further on (or back), within the text.
    Place moved(Place from, qint64 rows) const;
    // Rows from one place to a later one.
    qint64 rowsBetween(Place from, Place to) const;
    // The top at the end: the last row on the last whole row of the screen.
    Place endTop() const;
    // Whole rows on the screen.
    int rowsShown() const;
    // The last row on the screen, whole or not.
    Place bottom() const;
    void clampTop();
    void setTop(Place top);
    void syncBar();
    void placeCaret(qint64 position, bool extend);
    void ensureCaretVisible();
    void caretChanged(bool selectionChanged);
    qint64 positionAt(QPoint point) const;
    qint64 moveVertically(qint64 position, qint64 rows) const;
    std::pair<qint64, qint64> wordAt(qint64 position) const;
    void zoom(int steps);
    void insertTyped(QStringView text);
    const KeyAction *keyAction(const QKeyEvent *key) const;
    void move(qint64 position, bool extend);
    void page(int direction, bool extend);
    qint64 nextChar(qint64 position) const;
    qint64 previousChar(qint64 position) const;
    qint64 nextWord(qint64 position) const;
    qint64 previousWord(qint64 position) const;
    qint64 rowStart() const;
    qint64 rowEnd() const;

    TLineStore store_;
    TReceiveRows rows_;
    int rowHeight_ = 1;
    int fontPixels_ = 0;
    int startPixels_ = 0; // the font's size as the view started
    std::optional<QFont> plainFont_; // while the font is of fixed pitch, the one before

    Place top_;
    bool atEnd_ = true;
    bool settingBar_ = false;
    qint64 anchor_ = 0;
    qint64 position_ = 0;
    std::vector<Mark> marks_;

    // Since the last frame: the first line id changed (or -1), and whether text arrived.
    qint64 changedFrom_ = -1;
    bool arrived_ = false;
    bool editing_ = false;
    std::vector<Change> changes_; // not yet told
    QTimer frame_;
    QElapsedTimer lastFrame_;
    Place shownTop_ { -1, 0 }; // as last painted

    // Screen readers were told of the text up to here.
    qint64 toldSize_ = 0;

    QBasicTimer blink_;
    bool caretShown_ = true;
    QBasicTimer dragScroll_;
    QPoint dragAt_;
    bool selecting_ = false;
    int wheelAngle_ = 0;

    mutable std::unordered_map<qint64, Laid> laid_; // by line id
    mutable std::unordered_map<qint64, std::pair<qint64, int>> rowCounts_; // length and rows
    mutable QString scratch_;
    mutable qint64 scratchIndex_ = -1;
};
