#include "PlotPacer.h"

#include "PlotFeed.h"

TPlotPacer::TPlotPacer(TPlotFeed &feed, int periodMs, std::function<void()> draw)
    : feed_(feed)
    , draw_(std::move(draw))
{
    timer_.setInterval(periodMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TPlotPacer::tick);
    connect(&feed_, &TPlotFeed::SamplesAdded, this, &TPlotPacer::samplesAdded);
}

void TPlotPacer::SetHeld(bool held)
{
    held_ = held;
    if (held)
        timer_.stop();
}

void TPlotPacer::Stop()
{
    timer_.stop();
}

void TPlotPacer::samplesAdded()
{
    if (!held_ && !timer_.isActive())
        timer_.start();
}

void TPlotPacer::tick()
{
    const TSampleStore &samples = feed_.Samples();
    if (samples.Generation() == drawnGeneration_ && samples.EndIndex() == drawnEnd_) {
        timer_.stop();
        return;
    }
    drawnGeneration_ = samples.Generation();
    drawnEnd_ = samples.EndIndex();
    ++draws_;
    draw_();
}
