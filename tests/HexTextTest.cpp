// The hex text codec.

#include "hex_text.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The buffer is cut to the count HexTextToBytes returns, so a test compares just the decoded
// bytes, and capacity bounds how many there can be.
std::vector<uint8_t> parse(std::string_view text, size_t capacity = 1024)
{
    std::vector<uint8_t> buffer(capacity, 0xEE);
    buffer.resize(HexTextToBytes(text, buffer));
    return buffer;
}

std::string format(std::vector<uint8_t> bytes)
{
    return BytesToHexText(bytes);
}

TEST(HexText, SendCheck)
{
    // The check is strict: two-digit pairs with exactly one space between them and at most one
    // after the last. Empty text passes.
    const std::pair<const char *, bool> rows[] = {
        { "01 02 03", true },
        { "01 02 03 ", true },
        { "a5", true },
        { "A5", true },
        { "fF 00", true },
        { "", true },
        { "1 2", false },
        { "0102", false },
        { " 01", false },
        { "01  02", false },
        { "01 0", false },
        { "GG", false },
        { "0:", false },
        { "01\t02", false },
        { "01 02  ", false },
    };
    for (auto [text, ok] : rows)
        EXPECT_EQ(IsHexSendText(text), ok) << '"' << text << '"';
}

TEST(HexText, Parse)
{
    // Parsing is looser than the send check: "0102" is refused there but gives two bytes here, and
    // extra spaces are skipped. A lone last digit yields no byte.
    const std::pair<const char *, std::vector<uint8_t>> rows[] = {
        { "01 02 ff", { 0x01, 0x02, 0xFF } },
        { "0102", { 0x01, 0x02 } },
        { "   55    AA  ", { 0x55, 0xAA } },
        { "h1", {} },
        { "", {} },
        { "0", {} },
        { "01 0", { 0x01 } },
        // A pair holding a character between the digits ends the parse.
        { "01 0: 02", { 0x01 } },
        { "01 G0 02", { 0x01 } },
        { "7f zz", { 0x7F } },
    };
    for (const auto &[text, bytes] : rows)
        EXPECT_EQ(parse(text), bytes) << '"' << text << '"';
}

TEST(HexText, ParseFillsTheBufferAndStopsWhenFull)
{
    // 1100 pairs against parse's default capacity of 1024: the last 76 are dropped.
    std::string text;
    for (int i = 0; i < 1100; ++i)
        text += "AB ";
    const auto bytes = parse(text);
    EXPECT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(bytes.back(), 0xAB);

    // One byte is decoded, yet the other seven turn from 0xEE to 0: the call overwrites the whole
    // buffer, beyond the count it returns.
    std::vector<uint8_t> buffer(8, 0xEE);
    EXPECT_EQ(HexTextToBytes("01", buffer), 1u);
    EXPECT_EQ(buffer, (std::vector<uint8_t> { 1, 0, 0, 0, 0, 0, 0, 0 }));
}

TEST(HexText, Format)
{
    EXPECT_EQ(format({ 0x0D, 0x0A, 0x41 }), "0D 0A 41");
    EXPECT_EQ(format({ 0x00 }), "00");
    EXPECT_EQ(format({}), "");
    EXPECT_EQ(format({ 0xFF, 0x10, 0xab }), "FF 10 AB");
}

TEST(HexText, DigitTable)
{
    // The index is the character's distance from '0', so 'A' is entry 17. The -1 rows are the
    // neighbours of the digit ranges, where an off-by-one would show.
    EXPECT_EQ(HexDigitValues['0' - '0'], 0);
    EXPECT_EQ(HexDigitValues['9' - '0'], 9);
    EXPECT_EQ(HexDigitValues['A' - '0'], 10);
    EXPECT_EQ(HexDigitValues['f' - '0'], 15);
    EXPECT_EQ(HexDigitValues[':' - '0'], -1);
    EXPECT_EQ(HexDigitValues['@' - '0'], -1);
    EXPECT_EQ(HexDigitValues['G' - '0'], -1);
    EXPECT_EQ(HexDigitValues['`' - '0'], -1);
}

TEST(HexText, EveryFormattedTextChecksAndParsesBack)
{
    // The fixed seed repeats the same bytes on each run. The largest size, 1024, just fits parse's
    // default buffer.
    std::mt19937 random(7);
    for (size_t size : { 1u, 2u, 255u, 1024u }) {
        std::vector<uint8_t> bytes(size);
        for (auto &b : bytes)
            b = uint8_t(random());
        const std::string text = BytesToHexText(bytes);
        EXPECT_TRUE(IsHexSendText(text));
        EXPECT_EQ(parse(text), bytes);
    }
}

} // namespace
