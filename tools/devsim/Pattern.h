// The simulator's checkable stream: records of 16 bytes, a 14-digit decimal record number and
// CR LF ("00000000000000\r\n", "00000000000001\r\n", ...). Byte n of the stream is a pure
// function of n, so a receiver can tell any lost, doubled or reordered byte.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint64_t PatternRecordSize = 16;

// count bytes of the stream from byte offset on.
std::string PatternBytes(uint64_t offset, uint64_t count);

// The simulator's plot lines: eight numbers a line, each a curve of its own (waves of different
// shapes and periods, on levels far enough apart to tell them), fixed-width so that a rate in
// bytes per second is a rate in lines: "+100.00,-250.00,...\r\n", PlotRecordSize bytes a line.
inline constexpr uint64_t PlotRecordSize = 8 * 7 + 7 + 2;

// count bytes of the plot lines from byte offset on.
std::string PlotBytes(uint64_t offset, uint64_t count);
