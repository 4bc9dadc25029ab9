#include "Pattern.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// count bytes of a stream of records of size bytes from byte offset on; record(k) is record k.
template <typename Record>
std::string recordBytes(uint64_t offset, uint64_t count, uint64_t size, Record record)
{
    std::string out;
    out.reserve(count);
    uint64_t k = offset / size;
    uint64_t skip = offset % size;
    while (out.size() < count) {
        const std::string text = record(k++);
        const uint64_t take = std::min<uint64_t>(size - skip, count - out.size());
        out.append(text, skip, take);
        skip = 0;
    }
    return out;
}

// Curve s of line k: within ±999.99, so that each value takes 7 characters.
double plotValue(int s, uint64_t k)
{
    const double t = double(k);
    const double wave = std::sin(2 * std::numbers::pi * t / (250.0 + 90.0 * s));
    const double period = 400.0 + 60.0 * s;
    double v = 0;
    switch (s % 4) {
    case 0: // sine
        v = wave;
        break;
    case 1: // triangle
        v = 2 * std::abs(2 * (t / period - std::floor(t / period + 0.5))) - 1;
        break;
    case 2: // square, softened
        v = std::tanh(4 * wave);
        break;
    default: // two waves beating
        v = 0.6 * wave + 0.4 * std::sin(2 * std::numbers::pi * t / 37.0);
    }
    return 80.0 * v + 200.0 * (s - 3.5);
}

} // namespace

std::string PatternBytes(uint64_t offset, uint64_t count)
{
    return recordBytes(offset, count, PatternRecordSize, [](uint64_t k) {
        char text[PatternRecordSize + 1];
        std::snprintf(text, sizeof text, "%014llu\r\n", static_cast<unsigned long long>(k));
        return std::string(text);
    });
}

std::string PlotBytes(uint64_t offset, uint64_t count)
{
    return recordBytes(offset, count, PlotRecordSize, [](uint64_t k) {
        char text[PlotRecordSize + 1];
        int at = 0;
        for (int s = 0; s < 8; ++s)
            at += std::snprintf(text + at, sizeof text - size_t(at),
                s < 7 ? "%+7.2f," : "%+7.2f\r\n", plotValue(s, k));
        return std::string(text, size_t(at));
    });
}
