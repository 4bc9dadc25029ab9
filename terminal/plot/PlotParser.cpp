#include "PlotParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool isSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t' || c == ';';
}

// Whether a number out of a double's range is too close to 0 rather than too large: the power of
// ten of its first significant digit is below 0.
bool tooSmall(std::string_view text)
{
    const size_t e = std::min(text.find_first_of("eE"), text.size());
    const std::string_view digits = text.substr(0, e);
    const size_t point = std::min(digits.find('.'), digits.size());
    const size_t first = digits.find_first_of("123456789");
    if (first == std::string_view::npos)
        return true;
    // Digits before the point count down to 0, those after it from -1.
    int64_t power = first < point ? int64_t(point - first) - 1 : -int64_t(first - point);
    if (e < text.size()) {
        int64_t exponent = 0; // held within a range no double needs
        for (const char c : text.substr(e + 1))
            if (c >= '0' && c <= '9')
                exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
        power += text[e + 1] == '-' ? -exponent : exponent;
    }
    return power < 0;
}

// The whole of text as a number, or nothing.
bool readNumber(std::string_view text, double &value)
{
    // from_chars takes a minus but no plus.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const char *end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (at != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return false;
    // Too close to 0 for a double is 0. Too large for one, or nan and inf: a gap, so that the axis
    // stays usable.
    if (error == std::errc::result_out_of_range)
        value = tooSmall(text) ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    else if (!std::isfinite(value))
        value = std::numeric_limits<double>::quiet_NaN();
    return true;
}

} // namespace

bool TPlotValue::operator==(const TPlotValue &other) const
{
    const bool sameValue = value == other.value || (std::isnan(value) && std::isnan(other.value));
    return name == other.name && place == other.place && sameValue;
}

TPlotLine ParsePlotLine(std::string_view line)
{
    TPlotLine values;
    size_t at = 0;
    while (at < line.size() && int(values.size()) < TPlotParser::MaxValues) {
        while (at < line.size() && isSeparator(line[at]))
            ++at;
        size_t end = at;
        while (end < line.size() && !isSeparator(line[end]))
            ++end;
        std::string_view word = line.substr(at, end - at);
        at = end;
        if (word.empty())
            continue;
        std::string_view name;
        if (const size_t colon = word.find(':'); colon != std::string_view::npos) {
            name = word.substr(0, colon);
            word.remove_prefix(colon + 1);
        }
        TPlotValue value;
        if (!readNumber(word, value.value))
            continue;
        value.name = QString::fromUtf8(name.data(), qsizetype(name.size()));
        value.place = int(values.size()) + 1;
        values.push_back(std::move(value));
    }
    return values;
}

void TPlotParser::Feed(
    std::span<const uint8_t> bytes, const std::function<void(const TPlotLine &)> &out)
{
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of("\r\n", at);
        const std::string_view piece
            = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!skipping_ && partial_.size() + piece.size() > MaxLineBytes) {
            skipping_ = true;
            partial_.clear();
        }
        if (end == std::string_view::npos) {
            if (!skipping_)
                partial_.append(piece);
            return;
        }
        // A line ends here: CR LF gives an empty line after the CR's, which has no number.
        if (!skipping_) {
            std::string_view line = piece;
            if (!partial_.empty()) {
                partial_.append(piece);
                line = partial_;
            }
            if (TPlotLine values = ParsePlotLine(line); !values.empty())
                out(values);
        }
        partial_.clear();
        skipping_ = false;
        at = end + 1;
    }
}

void TPlotParser::Reset(bool midLine)
{
    partial_.clear();
    skipping_ = midLine;
}
