#include "HexTextRows.h"

#include "hex_text.h"

#include <algorithm>
#include <utility>

namespace {

// Characters with a glyph that takes room of its own.
bool printable(char32_t c)
{
    if (c == QChar::ReplacementCharacter)
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

// Columns of a monospace font: two for the wide and full-width characters of East Asian
// scripts, as terminals count them (the blocks, not every single code point).
int columns(char32_t c)
{
    static constexpr std::pair<char32_t, char32_t> kWide[] = {
        { 0x1100, 0x115F }, // Hangul Jamo
        { 0x2E80, 0x303E }, // CJK radicals, symbols and punctuation
        { 0x3041, 0x33FF }, // kana, bopomofo, CJK compatibility
        { 0x3400, 0x4DBF }, // CJK extension A
        { 0x4E00, 0x9FFF }, // CJK unified ideographs
        { 0xA000, 0xA4CF }, // Yi
        { 0xAC00, 0xD7A3 }, // Hangul syllables
        { 0xF900, 0xFAFF }, // CJK compatibility ideographs
        { 0xFE30, 0xFE4F }, // CJK compatibility forms
        { 0xFF00, 0xFF60 }, // full-width forms
        { 0xFFE0, 0xFFE6 }, // full-width signs
        { 0x1F300, 0x1F64F }, // pictographs and emoji
        { 0x1F900, 0x1F9FF }, // more pictographs
        { 0x20000, 0x3FFFD }, // CJK extensions B and on
    };
    if (c < kWide[0].first)
        return 1;
    return std::any_of(std::begin(kWide), std::end(kWide),
               [c](const auto &range) { return c >= range.first && c <= range.second; })
        ? 2
        : 1;
}

} // namespace

THexTextRows::THexTextRows(TTextEncoding encoding)
    : encoding_(encoding)
    , decoder_(std::make_unique<TTextDecoder>(encoding))
{
}

THexTextRows::~THexTextRows() = default;

QString THexTextRows::row(
    size_t start, size_t count, size_t carried, bool final, std::optional<size_t> &end) const
{
    const std::span<const uint8_t> all(bytes_);
    const std::span<const uint8_t> bytes = all.subspan(start);
    QString line = QString::fromLatin1(BytesToHexText(bytes.first(count)));
    line.resize(kTextColumn, u' ');
    // Columns the characters so far fall short of their bytes.
    int owed = 0;
    const auto settle = [&] {
        if (owed > 0)
            line.append(QString(owed, u'.'));
        owed = 0;
    };
    size_t at = std::min(carried, count);
    line.append(QString(qsizetype(at), u'.'));
    end = at;
    while (at < count) {
        const uint8_t first = bytes[at];
        if (first < 0x80) {
            if (first >= 0x20 && first < 0x7F) {
                line += QChar(first);
            } else {
                settle();
                line += u'.';
            }
            ++at;
            continue;
        }
        const int length = CharacterLength(encoding_, bytes.data() + at, bytes.size() - at);
        if (length == 0 && !final) {
            // The rest of the character is still coming.
            settle();
            line.append(QString(qsizetype(count - at), u'.'));
            end.reset();
            return line;
        }
        if (length <= 0) {
            // No character, or one cut short at the end: the byte alone, and the next afresh.
            settle();
            line += u'.';
            ++at;
            continue;
        }
        const auto inRow = int(std::min(size_t(length), count - at));
        const QString text = decoder_->Decode(
            QByteArrayView(reinterpret_cast<const char *>(bytes.data() + at), qsizetype(length)));
        const QList<uint> code = text.toUcs4();
        if (code.size() == 1 && printable(code[0])) {
            line += text;
            owed += inRow - columns(code[0]);
        } else {
            settle();
            line.append(QString(inRow, u'.'));
        }
        at += size_t(length);
    }
    settle();
    end = at;
    return line;
}

void THexTextRows::Add(std::span<const uint8_t> bytes, QStringList &done)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    size_t start = 0;
    while (bytes_.size() - start >= size_t(kRowBytes)) {
        std::optional<size_t> end;
        QString line = row(start, kRowBytes, carried_, false, end);
        if (!end)
            break;
        done.append(std::move(line));
        start += kRowBytes;
        carried_ = *end - kRowBytes;
    }
    // The rows done go at once, not one by one.
    bytes_.erase(bytes_.begin(), bytes_.begin() + qsizetype(start));
}

QString THexTextRows::OpenRow() const
{
    if (bytes_.empty())
        return {};
    std::optional<size_t> end;
    return row(0, std::min(bytes_.size(), size_t(kRowBytes)), carried_, false, end);
}

void THexTextRows::Finish(QStringList &done)
{
    for (size_t start = 0; start < bytes_.size(); start += kRowBytes) {
        const size_t count = std::min(bytes_.size() - start, size_t(kRowBytes));
        std::optional<size_t> end;
        done.append(row(start, count, carried_, true, end));
        carried_ = *end - count;
    }
    Reset();
}

void THexTextRows::Reset()
{
    bytes_.clear();
    carried_ = 0;
}

QStringList THexTextRows::Rows(std::span<const uint8_t> bytes)
{
    Reset();
    QStringList rows;
    Add(bytes, rows);
    Finish(rows);
    return rows;
}
