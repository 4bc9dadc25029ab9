#include "ReceiveArea.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

QString NumberedLine(int32_t count, QStringView data)
{
    return QString::asprintf("%.5dRX:  ", count).append(data);
}

namespace {

// Paragraphs longer than this are split at their wrap points.
constexpr int kSplitLength = 1024;
// Marks a paragraph that continues the one before it: no line break between them.
constexpr int kContinuation = 1;
// Received text reaches the screen at most this often; painting every chunk of a fast line
// would cost far more than showing it.
constexpr int kFlushMs = 40;

} // namespace

TReceiveArea::TReceiveArea(QWidget *parent) : QPlainTextEdit(parent)
{
    // An undo history would keep every chunk ever received.
    setUndoRedoEnabled(false);
    // Device data gains nothing from typographic shaping (kerning, ligatures), and laying out a
    // fast line's worth of text costs less than half without it; scripts that need shaping
    // still get it.
    QFont unshaped = font();
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    setFont(unshaped);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushMs);
    connect(&flushTimer_, &QTimer::timeout, this, &TReceiveArea::Flush);
    connect(document(), &QTextDocument::contentsChange, this, &TReceiveArea::onContentsChange);
}

bool TReceiveArea::IsEmpty() const
{
    return pending_.isEmpty() && document()->isEmpty();
}

void TReceiveArea::onContentsChange(int, int, int)
{
    // The user typed or deleted: learn the text's state again, once.
    if (!ownEdit_)
        resetModel();
}

void TReceiveArea::resetModel()
{
    const QString text = ReceivedText();
    hasNonBlank_ = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 32; });
    endsWithBreak_ = text.endsWith(u'\n');
    lastRawCR_ = false;
    dropNextLF_ = false;
}

void TReceiveArea::insert(QStringView text)
{
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 32)
            hasNonBlank_ = true;
        if (c != u'\r' && c != u'\n') {
            lastRawCR_ = false;
            endsWithBreak_ = false;
            continue;
        }
        pending_ += text.mid(runStart, i - runStart);
        runStart = i + 1;
        const bool secondHalf = c == u'\n' && lastRawCR_;
        lastRawCR_ = c == u'\r';
        if (!secondHalf) {
            pending_ += u'\n';
            endsWithBreak_ = true;
        }
    }
    pending_ += text.mid(runStart);
    if (!pending_.isEmpty() && !flushTimer_.isActive())
        flushTimer_.start();
}

void TReceiveArea::Flush()
{
    flushTimer_.stop();
    if (pending_.isEmpty())
        return;
    ownEdit_ = true;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // In slices, so that the paragraph being appended to stays short: laying it out after each
    // slice then costs the same whatever the area already holds.
    for (qsizetype from = 0; from < pending_.size(); from += kSplitLength) {
        cursor.insertText(pending_.mid(from, kSplitLength));
        splitLastBlock(cursor);
    }
    cursor.endEditBlock();
    pending_.clear();
    ownEdit_ = false;
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TReceiveArea::splitLastBlock(const QTextCursor &end)
{
    QTextBlock block = end.block();
    if (block.length() <= kSplitLength)
        return;
    // Where the text wraps anyway, so that the two pieces look the same as the whole. Inside
    // the edit block the layout has not heard of the new text yet: lay it out afresh.
    block.clearLayout();
    document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout *layout = block.layout();
    const int splitAt = layout && layout->lineCount() > 1
        ? layout->lineAt(layout->lineCount() - 1).textStart()
        : block.length() - 1;
    QTextCursor split(document());
    split.setPosition(block.position() + splitAt);
    split.insertBlock();
    split.block().setUserState(kContinuation);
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
    if (IsEmpty() || endsWithBreak_) {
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
    ownEdit_ = true;
    clear();
    ownEdit_ = false;
    hasNonBlank_ = false;
    endsWithBreak_ = false;
    lastRawCR_ = false;
    dropNextLF_ = false;
}

int TReceiveArea::DisplayLineCount()
{
    Flush();
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block);
        lines += block.layout() ? std::max(1, block.layout()->lineCount()) : 1;
    }
    return endsWithBreak_ ? lines - 1 : lines;
}

int TReceiveArea::VisibleLineCount() const
{
    const double margin = document()->documentMargin();
    const int height = int(viewport()->height() - 2 * margin);
    return height / fontMetrics().height() - 1;
}

QString TReceiveArea::textBetween(int start, int end) const
{
    QString text;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        if (block.position() > start && block.userState() != kContinuation)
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
