// The checksums a send can end with: each against its published check value and against frames
// of a real protocol.

#include "Checksum.h"
#include "hex_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

std::string checksum(TChecksum kind, std::string_view hexOrAscii, bool hex)
{
    std::vector<uint8_t> data(hexOrAscii.begin(), hexOrAscii.end());
    if (hex) {
        std::array<uint8_t, 256> buffer;
        data.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(HexTextToBytes(hexOrAscii, buffer)));
    }
    return BytesToHexText(ChecksumBytes(kind, data));
}

TEST(Checksum, EachGivesItsCheckValueAndRealFramesTheirChecksum)
{
    using C = TChecksum;
    struct Row
    {
        TChecksum kind;
        const char *data;
        bool hex;
        const char *appended; // in the order it goes out
    };
    const Row rows[] = {
        // The check values for the ASCII bytes "123456789" (the CRC catalogue's "check").
        { C::None, "123456789", false, "" },
        { C::Sum8, "123456789", false, "DD" },
        { C::Xor8, "123456789", false, "31" },
        { C::Crc8, "123456789", false, "F4" },
        { C::Crc16Modbus, "123456789", false, "37 4B" }, // 0x4B37, low byte first
        { C::Crc16CcittFalse, "123456789", false, "29 B1" },
        { C::Crc32, "123456789", false, "CB F4 39 26" },
        // Modbus RTU: read 10 holding registers from 0; the protocol guide's read of three
        // registers from 107 at slave 17; write register 1 with 3.
        { C::Crc16Modbus, "01 03 00 00 00 0A", true, "C5 CD" },
        { C::Crc16Modbus, "11 03 00 6B 00 03", true, "76 87" },
        { C::Crc16Modbus, "01 06 00 01 00 03", true, "98 0B" },
        // Sums wrap at a byte; nothing in, the initial values out.
        { C::Sum8, "FF 01 80 80", true, "00" },
        { C::Crc16Modbus, "", true, "FF FF" },
    };
    for (const Row &row : rows)
        EXPECT_EQ(checksum(row.kind, row.data, row.hex), row.appended)
            << ChecksumName(row.kind).toStdString() << " of " << row.data;
}

TEST(Checksum, NamesGoBothWaysAndAnUnknownOneIsNone)
{
    for (int i = 0; i < ChecksumCount; ++i)
        EXPECT_EQ(ChecksumFromName(ChecksumName(TChecksum(i))), TChecksum(i));
    EXPECT_EQ(ChecksumName(TChecksum::Crc16Modbus), "CRC-16/MODBUS");
    for (const char *unknown : { "", "crc-32", "CRC-16", "NONE" })
        EXPECT_EQ(ChecksumFromName(unknown), std::nullopt) << unknown;
}

} // namespace
