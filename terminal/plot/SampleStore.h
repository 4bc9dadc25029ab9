// The last samples of up to MaxSeries series, for drawing: a ring of Capacity() samples, each with
// a value for every series (NaN where its line had none).
//
// Samples are numbered in arrival order from 0, and keep their numbers while they are held:
// FirstIndex() to EndIndex() - 1. Appending costs the same however many are held, and reading a
// value is an index into the ring.
//
// A series is known by the name its values carry, or, for values without a name, by their place
// in the line. Series take their numbers in the order they first appear; a ninth is not taken.
#pragma once

#include "PlotParser.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct TSeriesKey
{
    QString name; // empty: the series of the values at place
    int place = 0;

    bool operator==(const TSeriesKey &) const = default;
};

// What the legend calls a series: its name, else its place, in the interface language.
QString SeriesLabel(const TSeriesKey &key);
// The same for the exported file, whose header is the same in every interface language.
QString SeriesFileLabel(const TSeriesKey &key);

class TSampleStore
{
public:
    static constexpr int MaxSeries = TPlotParser::MaxValues;
    static constexpr int DefaultCapacity = 1000;
    static constexpr int MinCapacity = 10;
    static constexpr int MaxCapacity = 100000;

    explicit TSampleStore(int capacity = DefaultCapacity);

    // One sample from the values of a line.
    void Append(const TPlotLine &line);
    // Keeps the newest samples that fit, with their numbers; capacity is brought within
    // MinCapacity to MaxCapacity.
    void SetCapacity(int capacity);
    // No samples and no series; numbering starts again from 0.
    void Clear();

    int Capacity() const { return capacity_; }
    int Size() const { return size_; }
    uint64_t FirstIndex() const { return end_ - uint64_t(size_); }
    uint64_t EndIndex() const { return end_; }
    // Counts the clears, so that a reader can tell numbers that started again.
    uint64_t Generation() const { return generation_; }

    int SeriesCount() const { return int(series_.size()); }
    const TSeriesKey &Series(int series) const { return series_[size_t(series)].key; }
    // The value of a series in the sample numbered index, which must be held; NaN when none.
    double Value(int series, uint64_t index) const
    {
        return series_[size_t(series)].values[slot(index)];
    }

private:
    struct Curve
    {
        TSeriesKey key;
        std::vector<double> values; // the ring, Capacity() long
    };

    size_t slot(uint64_t index) const
    {
        return size_t((head_ + (index - FirstIndex())) % uint64_t(capacity_));
    }
    // The series of key, taken if it is new and there is room; -1 when there is none.
    int seriesOf(const TPlotValue &value);

    int capacity_;
    int size_ = 0;
    size_t head_ = 0; // the slot of the oldest sample
    uint64_t end_ = 0;
    uint64_t generation_ = 0;
    std::vector<Curve> series_;
};

// What the cursor reads at a held sample: "样本 12：温度 = 23.5，通道 2 = 无", the series for
// which shown is true, each value in the shortest form that reads back the same.
QString CursorReading(
    const TSampleStore &samples, uint64_t index, const std::function<bool(int series)> &shown);
