// Integer text conversion, shared by the port name and the repeat interval.
//
// Leading spaces are skipped; then either an optional '+' or '-' with decimal digits, or, without
// a sign, hexadecimal digits of either case after "$", "x", "X", "0x" or "0X". Nothing may
// follow. A decimal value must fit in 32 signed bits; hexadecimal digits are taken up to a
// 32-bit pattern (eight significant digits), so $FFFFFFFF is -1.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

// A text that does not convert. Its message is shown to the user as it stands.
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::optional<int32_t> TryStrToInt(std::string_view text);

// Throws EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);
