#include "Checksum.h"

#include <array>

const char *const ChecksumNames[ChecksumCount] = { "none", "SUM-8", "XOR-8", "CRC-8",
    "CRC-16/MODBUS", "CRC-16/CCITT-FALSE", "CRC-32" };

namespace {

// Frames are short: bit by bit is fast enough and plain to check against the definitions.

// Most significant bit first, as CRC-8 and CRC-16/CCITT-FALSE are defined.
template<typename T> T crcMsbFirst(std::span<const uint8_t> data, T poly, T init)
{
    constexpr int shift = 8 * int(sizeof(T)) - 8;
    constexpr T top = T(T(1) << (8 * sizeof(T) - 1));
    T crc = init;
    for (uint8_t byte : data) {
        crc = T(crc ^ T(T(byte) << shift));
        for (int bit = 0; bit < 8; ++bit)
            crc = T(crc & top ? T(crc << 1) ^ poly : T(crc << 1));
    }
    return crc;
}

// Least significant bit first (reflected), as CRC-16/MODBUS and CRC-32 are; poly is reflected.
template<typename T> T crcLsbFirst(std::span<const uint8_t> data, T poly, T init)
{
    T crc = init;
    for (uint8_t byte : data) {
        crc = T(crc ^ byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = T(crc & 1 ? T(crc >> 1) ^ poly : T(crc >> 1));
    }
    return crc;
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
        return { crcMsbFirst<uint8_t>(data, 0x07, 0) };
    case TChecksum::Crc16Modbus: {
        const auto crc = crcLsbFirst<uint16_t>(data, 0xA001, 0xFFFF);
        return { uint8_t(crc), uint8_t(crc >> 8) };
    }
    case TChecksum::Crc16CcittFalse: {
        const auto crc = crcMsbFirst<uint16_t>(data, 0x1021, 0xFFFF);
        return { uint8_t(crc >> 8), uint8_t(crc) };
    }
    case TChecksum::Crc32: {
        const uint32_t crc = ~crcLsbFirst<uint32_t>(data, 0xEDB88320, 0xFFFFFFFF);
        return { uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc) };
    }
    }
    return {};
}
