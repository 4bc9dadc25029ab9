// The receive area: a text area that takes appended text at a cost that does not grow with
// what it already shows, and answers the questions the receive display asks of its text (is it
// blank, does it end with a line break or a carriage return, how many lines does it show)
// without scanning it.
//
// Line breaks: CR LF, a lone CR and a lone LF each end a line. Appended text is gathered and
// reaches the screen in one insertion at most every 40 ms. Long lines are kept as several
// paragraphs split where the text wraps anyway, so that laying out an append touches one short
// paragraph; copying joins them again.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>

#include <cstdint>

// "00042RX:  <data>": the counter as at least five digits, never cut.
QString NumberedLine(int32_t count, QStringView data);

class TReceiveArea : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TReceiveArea(QWidget *parent = nullptr);

    bool IsEmpty() const;
    // Nothing but characters of codes 0 to 32.
    bool IsBlank() const { return !hasNonBlank_; }
    bool EndsWithLineBreak() const { return endsWithBreak_; }
    bool EndsWithCarriageReturn() const { return lastRawCR_; }

    // Appends text at the end; at the next flush the selection moves to the end and the end
    // comes into view.
    void AppendReceiveText(QStringView text);
    // The LF that turns a carriage return at the end into CR LF. An LF that arrives next, at the
    // start of the following text, is the rest of the same pair and is dropped.
    void CompleteLineBreak();
    // A line of its own: after the text when it ends with a line break or is empty (and then
    // followed by a break), otherwise after a break.
    void AddLine(QStringView line);
    void ReplaceText(QStringView text);
    void ClearText();
    // Puts what was appended on the screen now.
    void Flush();

    // The text as received and typed, long lines whole (as copying gives it).
    QString ReceivedText() const
    {
        return textBetween(0, document()->characterCount() - 1) + pending_;
    }

    // Display lines, each wrapped piece counting as one, without the empty line after a final
    // line break. Flushes first.
    int DisplayLineCount();
    // Whole lines the area shows, minus one.
    int VisibleLineCount() const;

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    QString textBetween(int start, int end) const;
    void insert(QStringView text);
    // Splits the last paragraph, when long, at its last wrap point.
    void splitLastBlock(const QTextCursor &end);
    void resetModel();
    void onContentsChange(int position, int removed, int added);

    bool hasNonBlank_ = false;
    bool endsWithBreak_ = false;
    bool lastRawCR_ = false;
    bool dropNextLF_ = false;
    bool ownEdit_ = false;
    QString pending_; // appended, not yet in the document; '\n' ends a line
    QTimer flushTimer_;
};
