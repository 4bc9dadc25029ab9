// Checksums appended to what is sent: the kinds a device protocol commonly ends a frame with.
// Pure functions: no state, no widgets.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// In the order the boxes list them; the settings file and command files name them (ChecksumName).
enum class TChecksum { None, Sum8, Xor8, Crc8, Crc16Modbus, Crc16CcittFalse, Crc32 };
constexpr int ChecksumCount = 7;

// "none", "SUM-8", "XOR-8", "CRC-8", "CRC-16/MODBUS", "CRC-16/CCITT-FALSE", "CRC-32".
extern const char *const ChecksumNames[ChecksumCount];
QString ChecksumName(TChecksum kind);
std::optional<TChecksum> ChecksumFromName(const QString &name);

// The bytes to append to data, in the order they go out: CRC-16/MODBUS low byte first, as Modbus
// RTU sends it; CRC-16/CCITT-FALSE and CRC-32 high byte first, as their values are written. None
// gives no bytes.
std::vector<uint8_t> ChecksumBytes(TChecksum kind, std::span<const uint8_t> data);
