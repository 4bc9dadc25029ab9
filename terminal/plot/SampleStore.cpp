#include "SampleStore.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

const char *const channel = QT_TRANSLATE_NOOP("SampleStore", "通道 %1");

} // namespace

QString SeriesLabel(const TSeriesKey &key)
{
    if (!key.name.isEmpty())
        return key.name;
    return QCoreApplication::translate("SampleStore", channel).arg(key.place);
}

QString SeriesFileLabel(const TSeriesKey &key)
{
    return key.name.isEmpty() ? QString::fromUtf8(channel).arg(key.place) : key.name;
}

TSampleStore::TSampleStore(int capacity)
    : capacity_(std::clamp(capacity, MinCapacity, MaxCapacity))
{
}

int TSampleStore::seriesOf(const TPlotValue &value)
{
    const TSeriesKey key { value.name, value.name.isEmpty() ? value.place : 0 };
    for (size_t i = 0; i < series_.size(); ++i)
        if (series_[i].key == key)
            return int(i);
    if (int(series_.size()) >= MaxSeries)
        return -1;
    series_.push_back({ key, std::vector<double>(size_t(capacity_), none) });
    return int(series_.size()) - 1;
}

void TSampleStore::Append(const TPlotLine &line)
{
    size_t at;
    if (size_ < capacity_) {
        at = (head_ + size_t(size_)) % size_t(capacity_);
        ++size_;
    } else {
        at = head_;
        head_ = (head_ + 1) % size_t(capacity_);
    }
    ++end_;
    for (Curve &series : series_)
        series.values[at] = none;
    for (const TPlotValue &value : line)
        if (const int series = seriesOf(value); series >= 0)
            series_[size_t(series)].values[at] = value.value;
}

void TSampleStore::SetCapacity(int capacity)
{
    capacity = std::clamp(capacity, MinCapacity, MaxCapacity);
    if (capacity == capacity_)
        return;
    const int kept = std::min(size_, capacity);
    const uint64_t from = end_ - uint64_t(kept);
    for (Curve &series : series_) {
        std::vector<double> values(size_t(capacity), none);
        for (int i = 0; i < kept; ++i)
            values[size_t(i)] = series.values[slot(from + uint64_t(i))];
        series.values = std::move(values);
    }
    capacity_ = capacity;
    size_ = kept;
    head_ = 0;
}

void TSampleStore::Clear()
{
    series_.clear();
    size_ = 0;
    head_ = 0;
    end_ = 0;
    ++generation_;
}

QString CursorReading(
    const TSampleStore &samples, uint64_t index, const std::function<bool(int series)> &shown)
{
    QStringList values;
    for (int s = 0; s < samples.SeriesCount(); ++s) {
        if (!shown(s))
            continue;
        const double value = samples.Value(s, index);
        values << QString("%1 = %2").arg(SeriesLabel(samples.Series(s)),
            std::isnan(value) ? QCoreApplication::translate("SampleStore", "无")
                              : QString::number(value, 'g', QLocale::FloatingPointShortest));
    }
    return QCoreApplication::translate("SampleStore", "样本 %1：%2")
        .arg(QString::number(index), values.join(QCoreApplication::translate("SampleStore", "，")));
}
