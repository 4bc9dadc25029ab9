/*
 * Works out where a line of text wraps at a width, as offsets of the row starts. Set must come
 * first, as it gives the font, the width and the character advances that wrapping measures with.
 * Starts and Count then go by the caller's plain flag to a walk over a table or to Qt's layout,
 * and Cut takes the last row start that a piece can hold.
 */
#include "ReceiveRows.h"

#include "LineStore.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

bool IsPlainText(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
        [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

void TReceiveRows::Set(const QFont &font, int width)
{
    font_ = font;
    width_ = width;
    width64_ = qint64(width) * 64;
    const QFontMetricsF metrics(font);
    for (char16_t c = u' '; c <= u'~'; ++c)
        advance64_[c - u' '] = std::llround(metrics.horizontalAdvance(QChar(c)) * 64);
}

// Adds up advances and goes back to the row's last break when a character does not fit. With room
// for 5 characters of equal width, "ab cdefgh" overflows at 'e' and starts a row at 3, then
// overflows at 'h' with no space behind it and starts a row at 8: three rows. The line must be
// plain, since its characters index the table.
int TReceiveRows::wrapPlain(QStringView line, std::vector<int> *starts) const
{
    const auto *chars = reinterpret_cast<const char16_t *>(line.data());
    const int size = int(line.size());
    int rows = 1;
    int rowStart = 0;
    int lastBreak = -1; // after the last run of spaces in the row
    qint64 x = 0;
    for (int i = 0; i < size; ++i) {
        const char16_t c = chars[i];
        const qint64 advance = advance64_[c - u' '];
        if (c == u' ') {
            x += advance;
            lastBreak = i + 1;
            continue;
        }
        // A row takes at least one character whatever the width, or the walk would go back to the
        // same place for ever.
        if (x + advance > width64_ && i > rowStart) {
            // After the spaces when there are any, else within the word; the word is measured
            // again on its new row.
            rowStart = lastBreak > rowStart ? lastBreak : i;
            if (starts)
                starts->push_back(rowStart);
            ++rows;
            lastBreak = -1;
            x = 0;
            i = rowStart - 1;
            continue;
        }
        x += advance;
    }
    return rows;
}

void TReceiveRows::wrapOther(QStringView line, std::vector<int> &starts) const
{
    QTextLayout layout(line.toString(), font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width_);
        if (row.textStart() > 0)
            starts.push_back(row.textStart());
    }
    layout.endLayout();
}

void TReceiveRows::Starts(QStringView line, bool plain, std::vector<int> &starts) const
{
    starts.assign(1, 0);
    if (plain)
        wrapPlain(line, &starts);
    else
        wrapOther(line, starts);
}

int TReceiveRows::Count(QStringView line, bool plain) const
{
    if (plain)
        return wrapPlain(line, nullptr);
    std::vector<int> starts(1, 0);
    wrapOther(line, starts);
    return int(starts.size());
}

qsizetype TReceiveRows::Cut(QStringView line) const
{
    if (width_ <= 0)
        return 0;
    std::vector<int> starts;
    Starts(line.left(TLineStore::kPieceLength + 1), IsPlainText(line), starts);
    // A row that starts right after the piece's length still ends a whole row within it.
    for (auto start = starts.rbegin(); start != starts.rend(); ++start)
        if (*start > 0 && *start <= TLineStore::kPieceLength)
            return *start;
    return 0;
}
