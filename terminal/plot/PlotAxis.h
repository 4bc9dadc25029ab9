// The plot window's value axis when it fits the curves. The plotting library draws no axis beyond
// ±1e250, as wide as that, or so narrow that its ends are one number: it keeps the axis it had,
// and the curves leave the screen. So the curves are drawn at most PlotReach from 0, and the
// fitted axis always has ends apart from each other and from the values.
#pragma once

#include <utility>

constexpr double PlotReach = 1e249;

// A value as the curves draw it: within ±PlotReach (NaN, a gap, as it is).
double OnPlotAxis(double value);

// The axis for drawn values from lowest to highest: a margin of 5% of the span above and below,
// and a flat line in the middle of a span of its own: 1 about a small value, 10% of a large one.
std::pair<double, double> FitPlotAxis(double lowest, double highest);
