// What one send puts on the line: hex text parsed to bytes, or plain text in its encoding, then
// the chosen checksum of those bytes, then for plain text the chosen line ending. No widgets.
#pragma once

#include "Checksum.h"
#include "TextCodec.h"

#include <QString>

#include <cstdint>
#include <vector>

enum class TLineEnding { None, Cr, Lf, CrLf };

struct TSendFormat
{
    bool hex = true;
    TTextEncoding encoding = TTextEncoding::Utf8; // plain text only
    TLineEnding ending = TLineEnding::None; // plain text only
    TChecksum checksum = TChecksum::None;
};

// Hex text gives all its bytes, however many (none when it starts with a bad pair), and is never
// changed by the encoding or the line ending.
std::vector<uint8_t> SendBytes(const QString &text, const TSendFormat &format);

// What SendBytes appends to text as its checksum, as the send box shows it: "+ C5 CD". Empty for
// none, and for text that sends no bytes, hex text that is not valid or text the encoding cannot
// take (sending says why).
QString ChecksumPreview(const QString &text, const TSendFormat &format);
