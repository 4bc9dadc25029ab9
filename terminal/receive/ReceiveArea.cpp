#include "ReceiveArea.h"

#include "ReceiveSearch.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

QString NumberedLine(int32_t count, QStringView data)
{
    return QString::asprintf("%.5dRX:  ", count).append(data);
}

namespace {

// Paragraphs longer than this are split at their wrap points.
constexpr int kSplitLength = 1024;
// Received text reaches the screen at most this often; painting every chunk of a fast line
// would cost far more than showing it. While text keeps coming (the last flush was recent) the
// screen is brought up to date less often: painting is most of what a steady stream costs.
constexpr int kFlushMs = 40;
constexpr int kStreamFlushMs = 100;
constexpr qint64 kStreamingWithinMs = 250;
// How long one turn of flushing may hold the event loop.
constexpr qint64 kTurnMs = 8;
// Paragraphs dropped in one go: removing one costs a few microseconds.
constexpr int kTrimPieceBlocks = 256;

qsizetype countNonBlank(QStringView text)
{
    return std::count_if(text.begin(), text.end(), [](QChar c) { return c.unicode() > 32; });
}

// A plain-text document that knows how many of its characters are not blank, from counts its
// paragraphs keep.
class ReceiveDocument final : public QTextDocument
{
public:
    ReceiveDocument(const QFont &font, QObject *parent)
        : QTextDocument(parent)
    {
        setDocumentLayout(new QPlainTextDocumentLayout(this));
        // An undo history would keep every chunk ever received.
        setUndoRedoEnabled(false);
        setDefaultFont(font);
    }
    // The paragraphs take their counts off as they go, so they must go while the total exists;
    // nobody is told about a document that is going away.
    ~ReceiveDocument() override
    {
        blockSignals(true);
        clear();
    }

    qsizetype nonBlank = 0;
};

// What the area keeps with each paragraph: its share of the non-blank count (taken back when
// Qt frees the paragraph, also when an edit merges it into the one before), and whether it
// continues the paragraph before it, as the pieces of a long line do.
class Paragraph final : public QTextBlockUserData
{
public:
    Paragraph(ReceiveDocument &document, bool continuation)
        : continuation(continuation)
        , document_(document)
    {
    }
    ~Paragraph() override { document_.nonBlank -= nonBlank_; }
    Paragraph(const Paragraph &) = delete;
    Paragraph &operator=(const Paragraph &) = delete;

    void Recount(const QTextBlock &block)
    {
        const qsizetype now = countNonBlank(block.text());
        document_.nonBlank += now - nonBlank_;
        nonBlank_ = now;
    }

    const bool continuation;

private:
    ReceiveDocument &document_;
    qsizetype nonBlank_ = 0;
};

ReceiveDocument &receiveDocument(const QPlainTextEdit &area)
{
    return static_cast<ReceiveDocument &>(*area.document());
}

bool isContinuation(const QTextBlock &block)
{
    const auto *paragraph = static_cast<const Paragraph *>(block.userData());
    return paragraph && paragraph->continuation;
}

// Counts the paragraphs from first to last again; those without a count are whole lines.
void recount(ReceiveDocument &document, QTextBlock block, const QTextBlock &last)
{
    for (; block.isValid(); block = block.next()) {
        auto *paragraph = static_cast<Paragraph *>(block.userData());
        if (!paragraph) {
            paragraph = new Paragraph(document, false);
            block.setUserData(paragraph);
        }
        paragraph->Recount(block);
        if (block == last)
            break;
    }
}

} // namespace

// Where the user left the view and the selection, in positions from before a flush turn.
struct TReceiveArea::View
{
    bool follow = false;
    int topPosition = 0;
    int lineInTop = 0;
    int anchor = 0;
    int position = 0;
    int trimmed = 0; // characters dropped from the start during the turn
};

TReceiveArea::TReceiveArea(QWidget *parent)
    : QPlainTextEdit(parent)
{
    // Device data gains nothing from typographic shaping (kerning, ligatures), and laying out a
    // fast line's worth of text costs less than half without it; scripts that need shaping
    // still get it.
    QFont unshaped = font();
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    setFont(unshaped);
    replaceDocument();
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, [this] { flushTurn(kTurnMs); });
}

void TReceiveArea::SetScrollbackLimit(int lines)
{
    limitLines_ = std::max(lines, 1);
    dropUnshowable();
    if (overLimit(10)) {
        trimming_ = true;
        flushTimer_.start(0);
    }
}

bool TReceiveArea::IsEmpty() const
{
    return pendingText().isEmpty() && document()->isEmpty();
}

bool TReceiveArea::IsBlank() const
{
    return pendingNonBlank_ == 0 && receiveDocument(*this).nonBlank == 0;
}

bool TReceiveArea::EndsWithLineBreak() const
{
    if (const QStringView pending = pendingText(); !pending.isEmpty())
        return pending.back() == u'\n';
    const QTextBlock last = document()->lastBlock();
    return last.length() == 1 && document()->blockCount() > 1 && !isContinuation(last);
}

QString TReceiveArea::ReceivedText() const
{
    return textBetween(0, document()->characterCount() - 1).append(pendingText());
}

void TReceiveArea::onContentsChange(int position, int, int added)
{
    if (ownEdit_)
        return;
    // The user typed or deleted: count the paragraphs the edit left behind again.
    QTextDocument *doc = document();
    recount(receiveDocument(*this), doc->findBlock(position), doc->findBlock(position + added));
    if (position + added >= doc->characterCount() - 1) {
        lastRawCR_ = false;
        dropNextLF_ = false;
    }
}

void TReceiveArea::insert(QStringView text)
{
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 32)
            ++pendingNonBlank_;
        if (c != u'\r' && c != u'\n') {
            lastRawCR_ = false;
            continue;
        }
        pending_ += text.mid(runStart, i - runStart);
        runStart = i + 1;
        const bool secondHalf = c == u'\n' && lastRawCR_;
        lastRawCR_ = c == u'\r';
        if (!secondHalf) {
            pending_ += u'\n';
            ++pendingBreaks_;
        }
    }
    pending_ += text.mid(runStart);
    dropUnshowable();
    if (!pending_.isEmpty() && !flushTimer_.isActive()) {
        const bool streaming = lastFlush_.isValid() && lastFlush_.elapsed() < kStreamingWithinMs;
        flushTimer_.start(streaming ? kStreamFlushMs : kFlushMs);
    }
}

void TReceiveArea::dropUnshowable()
{
    const qsizetype maxChars = qsizetype(limitLines_) * kScrollbackColumns;
    if (10 * pendingBreaks_ <= 11 * qsizetype(limitLines_)
        && 10 * pendingText().size() <= 11 * maxChars)
        return;
    // Once shown, this much would push everything the document holds out of the scroll-back,
    // and the oldest pending lines with it: keep only what would stay.
    const QStringView pending = pendingText();
    qsizetype from = 0;
    for (qsizetype surplus = pendingBreaks_ - limitLines_ + 1; surplus > 0; ++from) {
        if (pending[from] == u'\n')
            --surplus;
    }
    if (pending.size() - from > maxChars) {
        // At a line start if there is one, else after a space within a line longer than the
        // whole limit.
        const qsizetype newest = pending.size() - maxChars;
        const qsizetype lineEnd = pending.indexOf(u'\n', newest - 1);
        const qsizetype space = pending.indexOf(u' ', newest - 1);
        if (lineEnd >= 0 && lineEnd + 1 < pending.size())
            from = lineEnd + 1;
        else if (space >= 0 && space + 1 < pending.size())
            from = space + 1;
        else
            from = pending[newest].isLowSurrogate() ? newest + 1 : newest;
    }
    consumePending(from);
    trimming_ = false;
    replaceDocument();
}

void TReceiveArea::consumePending(qsizetype count)
{
    const QStringView gone = pendingText().left(count);
    pendingBreaks_ -= gone.count(u'\n');
    pendingNonBlank_ -= countNonBlank(gone);
    pendingStart_ += count;
    // Taken from the front without moving the rest each time; compacted once most is gone.
    if (pendingStart_ == pending_.size()) {
        pending_.clear();
        pendingStart_ = 0;
    } else if (pendingStart_ > pending_.size() / 2) {
        pending_.remove(0, pendingStart_);
        pendingStart_ = 0;
    }
}

int TReceiveArea::heldLines() const
{
    // An empty last paragraph is where the next line goes, not a line.
    return document()->blockCount() - (document()->lastBlock().length() == 1 ? 1 : 0);
}

bool TReceiveArea::overLimit(qsizetype tenths) const
{
    const qsizetype chars = document()->characterCount();
    return 10 * qsizetype(heldLines()) > tenths * limitLines_
        || 10 * chars > tenths * qsizetype(limitLines_) * kScrollbackColumns;
}

void TReceiveArea::Flush()
{
    flushTimer_.stop();
    flushTurn(-1);
}

void TReceiveArea::flushTurn(qint64 budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto inTime = [&](qint64 ms) { return budgetMs < 0 || clock.elapsed() < ms; };
    View view = saveView();
    bool changed = false;
    {
        const QScopedValueRollback own(ownEdit_, true);
        // Far behind with dropping the oldest, nothing more goes in until it has caught up.
        if (!pendingText().isEmpty() && (budgetMs < 0 || !overLimit(12))) {
            QTextCursor end(document());
            end.movePosition(QTextCursor::End);
            end.beginEditBlock();
            const QStringView pending = pendingText();
            qsizetype done = 0;
            while (done < pending.size() && inTime(trimming_ ? budgetMs / 2 : budgetMs)) {
                const QStringView piece = pending.mid(done, kSplitLength);
                insertPiece(end, piece);
                done += piece.size();
            }
            end.endEditBlock();
            consumePending(done);
            changed = true;
            lastFlush_.start();
        }
        trimming_ = trimming_ || overLimit(11);
        while (trimming_ && inTime(budgetMs)) {
            const int removed = trimPiece();
            view.trimmed += removed;
            // A single paragraph over the character limit stays: it is the newest line.
            trimming_ = removed > 0 && overLimit(10);
        }
    }
    if (changed || view.trimmed > 0)
        restoreView(view);
    if (!pendingText().isEmpty() || trimming_)
        flushTimer_.start(0);
}

void TReceiveArea::insertPiece(QTextCursor &end, QStringView piece)
{
    const QTextBlock grown = end.block();
    end.insertText(piece.toString());
    splitLastBlock();
    recount(receiveDocument(*this), grown, document()->lastBlock());
}

void TReceiveArea::splitLastBlock()
{
    const QTextBlock block = document()->lastBlock();
    const QString text = block.text();
    if (text.size() <= kSplitLength)
        return;
    // Where the text wraps anyway, so that the two pieces look the same as the whole: laid out
    // apart from the document, as its layout does at the viewport's width, which spares the view
    // hearing of every piece. Without wrapping a fixed length has to do.
    QTextLayout layout(text, document()->defaultFont());
    layout.setTextOption(document()->defaultTextOption());
    layout.beginLayout();
    int splitAt = kSplitLength;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(viewport()->width() - 2 * document()->documentMargin());
        if (line.textStart() > 0)
            splitAt = line.textStart();
    }
    layout.endLayout();
    if (text[splitAt].isLowSurrogate())
        ++splitAt;
    if (splitAt >= text.size())
        return;
    QTextCursor split(document());
    split.setPosition(block.position() + splitAt);
    split.insertBlock();
    split.block().setUserData(new Paragraph(receiveDocument(*this), true));
}

int TReceiveArea::trimPiece()
{
    QTextDocument *doc = document();
    // The first paragraph to keep: far enough for both limits, at most a piece away.
    const int overBlocks = heldLines() - limitLines_;
    QTextBlock keep = doc->findBlockByNumber(std::clamp(overBlocks, 0, kTrimPieceBlocks));
    const qsizetype overChars = doc->characterCount() - qsizetype(limitLines_) * kScrollbackColumns;
    if (overChars > keep.position() && keep.blockNumber() < kTrimPieceBlocks) {
        QTextBlock byChars = doc->findBlock(int(overChars));
        if (byChars.position() < overChars && byChars.next().isValid())
            byChars = byChars.next();
        keep = byChars.blockNumber() <= kTrimPieceBlocks ? byChars
                                                         : doc->findBlockByNumber(kTrimPieceBlocks);
    }
    const int removed = keep.position();
    if (removed == 0)
        return 0;
    QTextCursor cut(doc);
    cut.beginEditBlock();
    cut.setPosition(removed, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.endEditBlock();
    return removed;
}

TReceiveArea::View TReceiveArea::saveView() const
{
    View view;
    const QTextCursor user = textCursor();
    const QScrollBar *bar = verticalScrollBar();
    view.follow = !user.hasSelection() && bar->value() >= bar->maximum();
    const QTextBlock top = firstVisibleBlock();
    view.topPosition = top.position();
    view.lineInTop = bar->value() - top.firstLineNumber();
    view.anchor = user.anchor();
    view.position = user.position();
    return view;
}

void TReceiveArea::restoreView(const View &view)
{
    QScrollBar *bar = verticalScrollBar();
    if (view.follow) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        setTextCursor(end);
        // Not just into view: at the very end, where the next turn knows it is following.
        bar->setValue(bar->maximum());
        return;
    }
    // The same text stays at the top while the oldest lines go above it.
    int top = bar->value();
    if (view.trimmed > 0) {
        const bool topDropped = view.topPosition < view.trimmed;
        const QTextBlock block
            = document()->findBlock(topDropped ? 0 : view.topPosition - view.trimmed);
        top = block.firstLineNumber() + (topDropped ? 0 : view.lineInTop);
    }
    // Text appended right at the selection's end must not join it.
    const int anchor = std::max(view.anchor - view.trimmed, 0);
    const int position = std::max(view.position - view.trimmed, 0);
    const QTextCursor user = textCursor();
    if (user.anchor() != anchor || user.position() != position) {
        QTextCursor kept(document());
        kept.setPosition(anchor);
        kept.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(kept);
    }
    bar->setValue(top);
}

void TReceiveArea::replaceDocument()
{
    // A fresh document instead of clearing this one: freeing a full scroll-back takes longer
    // than a turn of the event loop should, so it happens on a turn of its own.
    QTextDocument *old = document();
    const bool ours = old->parent() == this;
    disconnect(old, nullptr, this, nullptr);
    auto *fresh = new ReceiveDocument(font(), this);
    setDocument(fresh);
    connect(fresh, &QTextDocument::contentsChange, this, &TReceiveArea::onContentsChange);
    if (ours)
        old->deleteLater();
    emit TextReplaced();
}

void TReceiveArea::AppendReceiveText(QStringView text)
{
    if (dropNextLF_ && text.startsWith(u'\n'))
        text = text.mid(1);
    dropNextLF_ = false;
    insert(text);
}

void TReceiveArea::CompleteLineBreak()
{
    insert(u"\n");
    dropNextLF_ = true;
}

void TReceiveArea::AddLine(QStringView line)
{
    dropNextLF_ = false;
    if (IsEmpty() || EndsWithLineBreak()) {
        insert(line);
        insert(u"\r\n");
    } else {
        insert(u"\r\n");
        insert(line);
    }
}

void TReceiveArea::ReplaceText(QStringView text)
{
    ClearText();
    insert(text);
}

void TReceiveArea::ClearText()
{
    flushTimer_.stop();
    pending_.clear();
    pendingStart_ = 0;
    pendingBreaks_ = 0;
    pendingNonBlank_ = 0;
    lastRawCR_ = false;
    dropNextLF_ = false;
    trimming_ = false;
    replaceDocument();
}

int TReceiveArea::DisplayLineCount()
{
    const int enough = std::max(VisibleLineCount(), 0) + 1;
    // Every paragraph is at least one display line: with that many there is no need to lay
    // anything out.
    const bool breakAtEnd = EndsWithLineBreak();
    if (document()->blockCount() + pendingBreaks_ - (breakAtEnd ? 1 : 0) >= enough)
        return enough;
    Flush();
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    const QTextBlock last = document()->lastBlock();
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && lines < enough;
         block = block.next()) {
        if (block == last && breakAtEnd)
            break;
        layout->blockBoundingRect(block);
        lines += std::max(1, block.layout()->lineCount());
    }
    return std::min(lines, enough);
}

int TReceiveArea::VisibleLineCount() const
{
    const double margin = document()->documentMargin();
    const int height = int(viewport()->height() - 2 * margin);
    return height / fontMetrics().height() - 1;
}

void TReceiveArea::Search(TReceiveSearch &search, int from) const
{
    QTextBlock block = document()->findBlock(from);
    if (!block.isValid())
        return;
    // Copying each paragraph costs several times what one copy of the whole text does per
    // paragraph, and asking a paragraph for its position costs a look-up: over much of the text,
    // one copy, whose indexes are the positions.
    const int blocks = document()->blockCount();
    const bool whole = 4 * (blocks - block.blockNumber()) > blocks;
    const QString raw = whole ? document()->toRawText() : QString();
    for (int position = block.position(); block.isValid(); block = block.next()) {
        const int length = block.length() - 1;
        if (whole)
            search.Add(position, QStringView(raw).mid(position, length), isContinuation(block));
        else
            search.Add(position, block.text(), isContinuation(block));
        position += length + 1;
    }
}

QString TReceiveArea::textBetween(int start, int end) const
{
    QString text;
    for (QTextBlock block = document()->findBlock(start);
         block.isValid() && block.position() <= end; block = block.next()) {
        if (block.position() > start && !isContinuation(block))
            text += u'\n';
        const int from = std::max(start - block.position(), 0);
        const int to = std::min(end - block.position(), block.length() - 1);
        text += block.text().mid(from, to - from);
    }
    return text;
}

QMimeData *TReceiveArea::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    auto *mime = new QMimeData;
    mime->setText(textBetween(selection.selectionStart(), selection.selectionEnd()));
    return mime;
}
