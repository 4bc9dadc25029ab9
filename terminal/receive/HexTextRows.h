// Bytes as rows of hex and text side by side ("附加文本"), without widgets:
//
//   "48 65 6C 6C 6F 0D 0A                             Hello.."
//
// A row holds up to kRowBytes bytes as hex text, padded with spaces so that its text column
// starts kTextColumn characters after its first pair, then the same bytes as text in an encoding.
// In the text column every byte has a column. A printable character stands as itself and takes
// one column, two for a wide (CJK) one, as a monospace font has them; a byte that is no printable
// text (a control character, a byte that starts no character, a character without a glyph of its
// own such as a combining mark) is a '.'. Where characters take fewer columns than their bytes
// (three UTF-8 bytes for a two-column CJK character), '.'s after them, before the next '.' or at
// the row's end, make up the difference: a run of text stays whole for the search, and every '.'
// of a byte and the end of every row stand in their byte's column.
//
// A character cut between two rows shows on the row where it starts; its bytes on the next row
// are '.'s. A wide one that starts in a row's last byte reaches one column past the row's end,
// where nothing follows it.
#pragma once

#include "TextCodec.h"

#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class THexTextRows
{
public:
    static constexpr int kRowBytes = 16;
    // Where the text column starts, counted from the row's first pair: the pairs and their
    // spaces, and two spaces more.
    static constexpr int kTextColumn = kRowBytes * 3 + 1;

    // Throws std::runtime_error when the system cannot convert from the encoding.
    explicit THexTextRows(TTextEncoding encoding);
    ~THexTextRows();

    // Bytes of a stream: the rows they complete are appended to done. A full row stays open
    // until its last character is whole.
    void Add(std::span<const uint8_t> bytes, QStringList &done);
    // The open row as it shows now, a character still coming as '.'s; empty without one.
    QString OpenRow() const;
    bool HasOpenRow() const { return !bytes_.empty(); }
    // The stream ends here (a pause): what is open goes to done, a character left unfinished as
    // '.'s.
    void Finish(QStringList &done);
    // Forgets what is open.
    void Reset();
    // The rows of bytes on their own (a numbered line): Add and Finish.
    QStringList Rows(std::span<const uint8_t> bytes);

private:
    // The row of count bytes from start of bytes_, the first carried of them ending a character
    // of the row before. end: past the last character that starts in the row, which may reach
    // into the next one; nullopt while that character is still coming.
    QString row(
        size_t start, size_t count, size_t carried, bool final, std::optional<size_t> &end) const;

    TTextEncoding encoding_;
    std::unique_ptr<TTextDecoder> decoder_;
    std::vector<uint8_t> bytes_; // from the open row's start on
    size_t carried_ = 0; // bytes at the open row's start that end a character of the row before
};
