// What one send puts on the line: hex text parsed to bytes, or plain text in its encoding followed
// by the chosen line ending. No widgets.
#pragma once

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
};

// Hex text gives at most 1024 bytes (none when it starts with a bad pair) and is never changed by
// the encoding or the line ending.
std::vector<uint8_t> SendBytes(const QString &text, const TSendFormat &format);
