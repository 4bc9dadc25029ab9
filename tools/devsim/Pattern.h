// The simulator's checkable stream: records of 16 bytes, a 14-digit decimal record number and
// CR LF ("00000000000000\r\n", "00000000000001\r\n", ...). Byte n of the stream is a pure
// function of n, so a receiver can tell any lost, doubled or reordered byte.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint64_t PatternRecordSize = 16;

// count bytes of the stream from byte offset on.
std::string PatternBytes(uint64_t offset, uint64_t count);
