// Hex text: bytes as pairs of hex digits separated by single spaces, such as "0D 0A 41".
// Pure functions: no state, no widgets.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Values of the characters '0' (48) to 'f' (102): digits give 0..15, every other character of
// the range -1.
extern const std::array<int16_t, 55> HexDigitValues;

// True when text is well-formed for sending: pairs of hex digits, each followed by one space or
// the end. The empty text is well-formed.
bool IsHexSendText(std::string_view text);

// Parses text into buffer, at most buffer.size() bytes, and returns how many it stored. The
// buffer is zero-filled first. Spaces anywhere are skipped and pairs need no separator; the parse
// ends at the end of the text or at the first pair that is not two hex digits.
size_t HexTextToBytes(std::string_view text, std::span<uint8_t> buffer);

// "0D 0A 41" for the bytes 0x0D 0x0A 0x41; upper-case digits; empty for no bytes.
std::string BytesToHexText(std::span<const uint8_t> bytes);
