// The receive area: a text area that keeps a bounded scroll-back of the newest received text and
// answers the questions the receive display asks of its text (is it blank, does it end with a
// line break or a carriage return, how many lines does it show) without scanning it, so that no
// call costs more the more the area holds.
//
// Line breaks: CR LF, a lone CR and a lone LF each end a line. Appended text is gathered and
// reaches the screen at most every 40 ms (every 100 ms while a stream goes on), in turns of a few
// milliseconds each, so a flood never holds up the event loop. Long lines are kept as several paragraphs split where the text wraps
// anyway, so that laying out an append touches one short paragraph; copying joins them again.
//
// Scroll-back: the area keeps at most ScrollbackLimit() paragraphs and at most kScrollbackColumns
// characters for each of them on average. At the default limit that keeps the document's text
// buffer under 16 MB even as it grows before compacting: the allocator maps blocks of 32 MB afresh
// each time, and faulting in that many new pages at every compaction stalled the window.
// When it holds a tenth more, the oldest paragraphs are dropped, whole, until it is back at the
// limit. Text that would be dropped before it is ever shown never reaches the screen.
//
// The view follows the end while it is at the end and nothing is selected; scrolled up or with a
// selection it stays where the user put it, also while the oldest lines are dropped above it.
#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdint>

class TReceiveSearch;

// "00042RX:  <data>": the counter as at least five digits, never cut.
QString NumberedLine(int32_t count, QStringView data);

class TReceiveArea : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int kDefaultScrollbackLines = 100000;
    static constexpr int kScrollbackColumns = 60;

    explicit TReceiveArea(QWidget *parent = nullptr);

    // How many paragraphs the area keeps (at least 1); takes effect at the next flush.
    void SetScrollbackLimit(int lines);
    int ScrollbackLimit() const { return limitLines_; }

    bool IsEmpty() const;
    // Nothing but characters of codes 0 to 32.
    bool IsBlank() const;
    bool EndsWithLineBreak() const;
    bool EndsWithCarriageReturn() const { return lastRawCR_; }

    // Appends text at the end; at the next flush, if the view is following, the selection moves
    // to the end and the end comes into view.
    void AppendReceiveText(QStringView text);
    // The LF that turns a carriage return at the end into CR LF. An LF that arrives next, at the
    // start of the following text, is the rest of the same pair and is dropped.
    void CompleteLineBreak();
    // A line of its own: after the text when it ends with a line break or is empty (and then
    // followed by a break), otherwise after a break.
    void AddLine(QStringView line);
    void ReplaceText(QStringView text);
    // Empties the area at once; the old text is freed on the next turn of the event loop.
    void ClearText();
    // Puts everything appended on the screen now and drops what is over the limit.
    void Flush();

    // The text as received and typed, long lines whole (as copying gives it).
    QString ReceivedText() const;

    // Display lines, each wrapped piece counting as one, without the empty line after a final
    // line break; counted no further than one more than VisibleLineCount(), which is all that
    // automatic clearing asks. Flushes first when the area holds fewer lines than that.
    int DisplayLineCount();
    // Whole lines the area shows, minus one.
    int VisibleLineCount() const;

    // Hands search the paragraphs on the screen from the one that holds position from on.
    void Search(TReceiveSearch &search, int from = 0) const;

signals:
    // The area's text was replaced at once (cleared, or too much arrived to keep any of it):
    // positions from before mean nothing any more.
    void TextReplaced();

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    struct View;

    QString textBetween(int start, int end) const;
    QStringView pendingText() const { return QStringView(pending_).mid(pendingStart_); }
    void insert(QStringView text);
    // Takes count characters off the front of the pending text.
    void consumePending(qsizetype count);
    // Keeps of the pending text no more than the limit lets the screen show.
    void dropUnshowable();
    // One turn of putting pending text into the document and dropping the oldest; budgetMs < 0
    // does everything.
    void flushTurn(qint64 budgetMs);
    void insertPiece(QTextCursor &end, QStringView piece);
    // Splits the last paragraph, when long, at its last wrap point.
    void splitLastBlock();
    int heldLines() const;
    // Holds more than tenths / 10 of the limit.
    bool overLimit(qsizetype tenths) const;
    // Drops a piece of the oldest paragraphs; the characters dropped.
    int trimPiece();
    View saveView() const;
    void restoreView(const View &view);
    void replaceDocument();
    void onContentsChange(int position, int removed, int added);

    int limitLines_ = kDefaultScrollbackLines;
    bool trimming_ = false;
    qsizetype pendingNonBlank_ = 0;
    qsizetype pendingBreaks_ = 0;
    bool lastRawCR_ = false;
    bool dropNextLF_ = false;
    bool ownEdit_ = false;
    QString pending_; // appended, not yet in the document from pendingStart_ on; '\n' ends a line
    qsizetype pendingStart_ = 0;
    QTimer flushTimer_;
    QElapsedTimer lastFlush_;
};
