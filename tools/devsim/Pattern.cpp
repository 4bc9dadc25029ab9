#include "Pattern.h"

#include <cstdio>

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
