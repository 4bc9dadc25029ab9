#include "Checksum.h"

#include <array>

const char *const ChecksumNames[ChecksumCount] = { "none", "SUM-8", "XOR-8", "CRC-8",
    "CRC-16/MODBUS", "CRC-16/CCITT-FALSE", "CRC-32" };

namespace {

// Frames are short: bit by bit is fast enough and plain to check against the definitions.
uint8_t crc8(std::span<const uint8_t> data)
{
    uint8_t crc = 0;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t crc16Modbus(std::span<const uint8_t> data)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

uint16_t crc16CcittFalse(std::span<const uint8_t> data)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : data) {
        crc ^= uint16_t(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint32_t crc32(std::span<const uint8_t> data)
{
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

} // namespace

QString ChecksumName(TChecksum kind)
{
    return QString::fromLatin1(ChecksumNames[int(kind)]);
}

std::optional<TChecksum> ChecksumFromName(const QString &name)
{
    for (int i = 0; i < ChecksumCount; ++i)
        if (name == QLatin1String(ChecksumNames[i]))
            return TChecksum(i);
    return std::nullopt;
}

std::vector<uint8_t> ChecksumBytes(TChecksum kind, std::span<const uint8_t> data)
{
    switch (kind) {
    case TChecksum::None:
        return {};
    case TChecksum::Sum8: {
        uint8_t sum = 0;
        for (uint8_t byte : data)
            sum = uint8_t(sum + byte);
        return { sum };
    }
    case TChecksum::Xor8: {
        uint8_t x = 0;
        for (uint8_t byte : data)
            x ^= byte;
        return { x };
    }
    case TChecksum::Crc8:
        return { crc8(data) };
    case TChecksum::Crc16Modbus: {
        const uint16_t crc = crc16Modbus(data);
        return { uint8_t(crc), uint8_t(crc >> 8) };
    }
    case TChecksum::Crc16CcittFalse: {
        const uint16_t crc = crc16CcittFalse(data);
        return { uint8_t(crc >> 8), uint8_t(crc) };
    }
    case TChecksum::Crc32: {
        const uint32_t crc = crc32(data);
        return { uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc) };
    }
    }
    return {};
}
