/*
 * Checks the conversion of decimal and hexadecimal text to a 32-bit integer: TryStrToInt against a
 * table in which nullopt means refused, and StrToInt for the error it throws.
 */
#include "IntText.h"

#include <gtest/gtest.h>

namespace {

struct Row
{
    const char *text;
    std::optional<int32_t> value;
};

// Decimals must fit the signed range, while hex may fill all 32 bits, so "$FFFFFFFF" is -1.
// Leading zeros don't count against that, as "$000000001" shows. A sign goes with decimals only,
// and spaces may lead but not trail.
const Row rows[] = {
    { "7", 7 },
    { "   7", 7 },
    { "+7", 7 },
    { "-1", -1 },
    { "007", 7 },
    { "2147483647", INT32_MAX },
    { "-2147483648", INT32_MIN },
    { "$A", 10 },
    { "xff", 255 },
    { "X10", 16 },
    { "0x1F", 31 },
    { "0XfF", 255 },
    { " $7FFFFFFF", INT32_MAX },
    { "$FFFFFFFF", -1 },
    { "$000000001", 1 },
    { "", std::nullopt },
    { "   ", std::nullopt },
    { "7 ", std::nullopt },
    { "\t7", std::nullopt },
    { "1 2", std::nullopt },
    { "abc", std::nullopt },
    { "$", std::nullopt },
    { "0x", std::nullopt },
    { "+", std::nullopt },
    { "-", std::nullopt },
    { "-$1", std::nullopt },
    { "+0x1", std::nullopt },
    { "2147483648", std::nullopt },
    { "-2147483649", std::nullopt },
    { "$100000000", std::nullopt },
    { "$G", std::nullopt },
    { "1.5", std::nullopt },
};

TEST(IntText, ConvertsDecimalAndHexadecimalText)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string("text '") + row.text + "'");
        EXPECT_EQ(TryStrToInt(row.text), row.value);
    }
}

TEST(IntText, FailureNamesTheTextInItsMessage)
{
    try {
        StrToInt("PORT1");
        // FAIL leaves the test at once, so the last check runs only after the error was caught.
        FAIL() << "no error";
    } catch (const EConvertError &e) {
        EXPECT_STREQ(e.what(), "'PORT1' is not a valid integer value");
    }
    EXPECT_EQ(StrToInt(" 42"), 42);
}

} // namespace
