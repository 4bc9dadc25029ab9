#include "hex_text.h"

#include <algorithm>

const std::array<int16_t, 55> HexDigitValues = [] {
    std::array<int16_t, 55> values {};
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        values[size_t(c - '0')] = int16_t(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        values[size_t(c - '0')] = int16_t(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        values[size_t(c - '0')] = int16_t(c - 'a' + 10);
    return values;
}();

namespace {

int digitValue(char c)
{
    const auto code = static_cast<unsigned char>(c);
    return code >= '0' && code <= 'f' ? HexDigitValues[code - '0'] : -1;
}

} // namespace

bool IsHexSendText(std::string_view text)
{
    for (size_t p = 0; p < text.size(); p += 3) {
        if (p + 1 >= text.size() || digitValue(text[p]) < 0 || digitValue(text[p + 1]) < 0)
            return false;
        if (p + 2 < text.size() && text[p + 2] != ' ')
            return false;
    }
    return true;
}

size_t HexTextToBytes(std::string_view text, std::span<uint8_t> buffer)
{
    std::fill(buffer.begin(), buffer.end(), uint8_t(0));
    size_t stored = 0;
    size_t p = 0;
    while (stored < buffer.size()) {
        if (p < text.size() && text[p] == ' ') {
            ++p;
            continue;
        }
        // A pair with anything but two hex digits ends the parse, so a character such as ':' or
        // 'G' can never turn into a byte.
        if (p + 1 >= text.size())
            break;
        const int high = digitValue(text[p]);
        const int low = digitValue(text[p + 1]);
        if (high < 0 || low < 0)
            break;
        buffer[stored++] = uint8_t(high * 16 + low);
        p += 2;
    }
    return stored;
}

std::string BytesToHexText(std::span<const uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    if (bytes.empty())
        return {};
    std::string text(bytes.size() * 3 - 1, ' ');
    char *out = text.data();
    for (uint8_t b : bytes) {
        out[0] = digits[b >> 4];
        out[1] = digits[b & 0x0F];
        out += 3;
    }
    return text;
}
