// Numbers in received text, read a line at a time as a serial plotter reads them.
//
// The bytes are cut into lines at CR, LF or CR LF, wherever the chunks cut them. The numbers of a
// line, separated by commas, spaces, tabs or semicolons (a run of them counts as one), make one
// sample. A number may carry a name, name:value, as the Arduino serial plotter's convention has
// it: the name picks its series; a number without one goes by its place in the line. A word that
// is not a number is passed over, and a line without a number gives nothing. nan and inf count as
// numbers that have no value (a gap in their series), so that a sensor that failed once keeps the
// places of the numbers after it; so does a number too large for a double, while one too close to
// 0 for a double is 0. Only the first MaxValues numbers of a line count.
//
// A line longer than MaxLineBytes is dropped whole, up to its end: a device that never ends a
// line costs no more memory than that. Only ASCII bytes separate, so names in UTF-8 or GB18030
// stay whole; names are read as UTF-8.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TPlotValue
{
    QString name; // empty: the number goes by its place
    int place = 0; // 1 for the first number of its line
    double value = 0; // NaN for nan and inf

    bool operator==(const TPlotValue &) const;
};

using TPlotLine = std::vector<TPlotValue>;

// The numbers of one line, without its line end.
TPlotLine ParsePlotLine(std::string_view line);

class TPlotParser
{
public:
    static constexpr int MaxValues = 8;
    static constexpr size_t MaxLineBytes = 4096;

    // Calls out for each line with a number that the bytes complete, in order.
    void Feed(std::span<const uint8_t> bytes, const std::function<void(const TPlotLine &)> &out);
    // Forgets a line under way. With midLine (after a gap in the stream, or joining it late),
    // what comes next up to the first line end is passed over too, as the rest of a line whose
    // start was missed.
    void Reset(bool midLine);

private:
    std::string partial_;
    bool skipping_ = false; // dropping up to the next line end: too long, or begun unseen
};
