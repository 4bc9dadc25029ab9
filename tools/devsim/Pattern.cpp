#include "Pattern.h"

#include <cmath>
#include <cstdio>
#include <numbers>

std::string PatternBytes(uint64_t offset, uint64_t count)
{
    std::string out;
    out.reserve(count);
    uint64_t record = offset / PatternRecordSize;
    uint64_t skip = offset % PatternRecordSize;
    char text[PatternRecordSize + 1];
    while (out.size() < count) {
        std::snprintf(text, sizeof text, "%014llu\r\n", static_cast<unsigned long long>(record++));
        const uint64_t take = std::min<uint64_t>(PatternRecordSize - skip, count - out.size());
        out.append(text + skip, take);
        skip = 0;
    }
    return out;
}

namespace {

// Curve s of line k: within ±999.99, so that each value takes 7 characters.
double plotValue(int s, uint64_t k)
{
    const double t = double(k);
    const double wave = std::sin(2 * std::numbers::pi * t / (250.0 + 90.0 * s));
    double v = 0;
    switch (s % 4) {
    case 0: // sine
        v = wave;
        break;
    case 1: // triangle
        v = 2 * std::abs(2 * (t / (400.0 + 60.0 * s) - std::floor(t / (400.0 + 60.0 * s) + 0.5))) - 1;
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

std::string PlotBytes(uint64_t offset, uint64_t count)
{
    std::string out;
    out.reserve(count);
    uint64_t record = offset / PlotRecordSize;
    uint64_t skip = offset % PlotRecordSize;
    char text[PlotRecordSize + 1];
    while (out.size() < count) {
        int at = 0;
        for (int s = 0; s < 8; ++s)
            at += std::snprintf(text + at, sizeof text - size_t(at), s < 7 ? "%+7.2f," : "%+7.2f\r\n",
                plotValue(s, record));
        ++record;
        const uint64_t take = std::min<uint64_t>(PlotRecordSize - skip, count - out.size());
        out.append(text + skip, take);
        skip = 0;
    }
    return out;
}
