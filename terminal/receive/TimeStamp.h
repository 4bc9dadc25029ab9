// The stamp of received data: "[10:16:03.123]", the local time of day to the millisecond, and the
// stamped lines of a hex capture, dated by a line of their own.
#pragma once

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

QString TimeStamp(int64_t msSinceEpoch);

// The hex text of a capture with time stamps: a line per chunk or frame, "[10:16:03.123] 41 42",
// and before the first of them and whenever the local date changes a line with the date alone,
// "[2026-07-15]", so that every line of a night's capture can be dated.
class TStampedHexLines
{
public:
    // The text for a chunk read at readAtMs. atLineStart tells whether what went into the file
    // before ends a line; if not, a line feed ends it first.
    std::string Line(std::span<const uint8_t> bytes, int64_t readAtMs, bool atLineStart);
    // The same without the line feed at its end: the start of a line that more bytes continue
    // (" 43 44"), as a frame's line does while its bytes come in.
    std::string Begin(std::span<const uint8_t> bytes, int64_t readAtMs, bool atLineStart);
    // Something other than stamped lines went in: the next line is dated again.
    void Restart() { dated_.reset(); }

private:
    std::optional<QDate> dated_;
};
