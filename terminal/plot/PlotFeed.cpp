#include "PlotFeed.h"

#include <cmath>

namespace {

bool endsLine(uint8_t byte)
{
    return byte == '\r' || byte == '\n';
}

} // namespace

void TPlotFeed::Take(const TReceiveQueue::Item &chunk)
{
    if (chunk.deviceGone) {
        parser_.Reset(true);
        atLineStart_ = false;
        return;
    }
    if (epoch_ && *epoch_ != chunk.epoch)
        parser_.Reset(true);
    epoch_ = chunk.epoch;
    if (chunk.bytes.empty())
        return;
    atLineStart_ = endsLine(chunk.bytes.back());
    if (!collecting_)
        return;
    bool added = false;
    parser_.Feed(chunk.bytes, [&](const TPlotLine &line) {
        samples_.Append(line);
        added = true;
    });
    if (added)
        emit SamplesAdded();
}

void TPlotFeed::SetCollecting(bool collecting)
{
    if (collecting && !collecting_)
        parser_.Reset(!atLineStart_);
    collecting_ = collecting;
}

void TPlotFeed::Clear()
{
    samples_.Clear();
    emit SamplesAdded();
}

void TPlotFeed::SetSettings(const Settings &settings)
{
    Settings s = settings;
    s.samples = std::clamp(s.samples, TSampleStore::MinCapacity, TSampleStore::MaxCapacity);
    const auto reachable = [](double v) { return std::isfinite(v) && std::abs(v) <= AxisLimit; };
    if (!reachable(s.axisMin) || !reachable(s.axisMax) || !(s.axisMin < s.axisMax)) {
        s.axisMin = Settings().axisMin;
        s.axisMax = Settings().axisMax;
    }
    if (s == settings_)
        return;
    settings_ = s;
    samples_.SetCapacity(s.samples);
    emit SettingsChanged();
}
