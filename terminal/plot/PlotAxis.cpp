#include "PlotAxis.h"

#include <algorithm>
#include <cmath>

namespace {

// A share of the fitted values' span left free above and below them.
constexpr double kFitMargin = 0.05;
// The narrowest margin about a value, as a share of it: the ends of the axis stay numbers of
// their own however far from 0 the values are.
constexpr double kLeastShare = 1e-12;
// The narrowest margin at all: the library draws no narrower axis.
constexpr double kLeast = 1e-270;

} // namespace

double OnPlotAxis(double value)
{
    return std::clamp(value, -PlotReach, PlotReach);
}

std::pair<double, double> FitPlotAxis(double lowest, double highest)
{
    const double span = highest - lowest;
    const double size = std::max(std::abs(lowest), std::abs(highest));
    const double margin = span > 0 ? span * kFitMargin : std::max(0.5, size * kFitMargin);
    const double least = std::max(size * kLeastShare, kLeast);
    return { lowest - std::max(margin, least), highest + std::max(margin, least) };
}
