#include "ReceiveArea.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

QString NumberedLine(int32_t count, QStringView data)
{
    return QString::asprintf("%.5dRX:  ", count).append(data);
}

namespace {

// A paragraph longer than this is split at its last wrap point.
constexpr int kSplitLength = 2048;
// Marks a paragraph that continues the one before it: no line break between them.
constexpr int kContinuation = 1;

} // namespace

TReceiveArea::TReceiveArea(QWidget *parent) : QPlainTextEdit(parent)
{
    // An undo history would keep every chunk ever received.
    setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, &TReceiveArea::onContentsChange);
}

bool TReceiveArea::IsEmpty() const
{
    return document()->isEmpty();
}

void TReceiveArea::onContentsChange(int, int, int)
{
    // The user typed or deleted: learn the text's state again, once.
    if (!ownEdit_)
        resetModel();
}

void TReceiveArea::resetModel()
{
    const QString text = toPlainText();
    hasNonBlank_ = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 32; });
    endsWithBreak_ = document()->blockCount() > 1 && document()->lastBlock().length() == 1
        && document()->lastBlock().userState() != kContinuation;
    lastRawCR_ = false;
    dropNextLF_ = false;
}

void TReceiveArea::insert(QStringView text)
{
    if (text.isEmpty())
        return;
    ownEdit_ = true;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    qsizetype runStart = 0;
    auto flushRun = [&](qsizetype end) {
        if (end > runStart) {
            cursor.insertText(text.mid(runStart, end - runStart).toString());
            splitLongBlock(cursor);
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 32)
            hasNonBlank_ = true;
        if (c != u'\r' && c != u'\n') {
            lastRawCR_ = false;
            endsWithBreak_ = false;
            continue;
        }
        flushRun(i);
        runStart = i + 1;
        const bool secondHalf = c == u'\n' && lastRawCR_;
        lastRawCR_ = c == u'\r';
        if (!secondHalf) {
            cursor.insertBlock();
            endsWithBreak_ = true;
        }
    }
    flushRun(text.size());
    ownEdit_ = false;
}

void TReceiveArea::splitLongBlock(QTextCursor &cursor)
{
    QTextBlock block = cursor.block();
    if (block.length() <= kSplitLength)
        return;
    document()->documentLayout()->blockBoundingRect(block); // lays the paragraph out
    const QTextLayout *layout = block.layout();
    int splitAt = block.length() - 1;
    if (layout && layout->lineCount() > 1)
        splitAt = layout->lineAt(layout->lineCount() - 1).textStart();
    QTextCursor split(document());
    split.setPosition(block.position() + splitAt);
    split.insertBlock();
    split.block().setUserState(kContinuation);
    cursor.movePosition(QTextCursor::End);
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
    ownEdit_ = true;
    clear();
    ownEdit_ = false;
    hasNonBlank_ = false;
    endsWithBreak_ = false;
    lastRawCR_ = false;
    dropNextLF_ = false;
}

void TReceiveArea::ShowEnd()
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    ensureCursorVisible();
}

int TReceiveArea::DisplayLineCount()
{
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
