// What the plot window shows, taken from the received stream, and the plot's settings.
//
// The main window keeps it and hands it every chunk it takes from the receive queue, in order,
// whatever the display shows or hides; the capture file and the display never hear of it. While
// a plot window collects, the chunks' lines become samples. Kept by the main window rather than
// by the plot window, the samples and the settings are there before the plot window first opens
// and after it is shut.
//
// A gap in the stream (the display stopped, which discards what arrives, or the device went
// away) drops the line under way and the rest of the line after the gap: the two pieces are not
// one line. Collecting that starts in the middle of a line passes over the rest of it.
#pragma once

#include "PlotParser.h"
#include "ReceiveQueue.h"
#include "SampleStore.h"

#include <QObject>

#include <optional>

class TPlotFeed : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        int samples = TSampleStore::DefaultCapacity; // shown and held
        bool fixedAxis = false; // else the value axis fits what is shown
        double axisMin = 0;
        double axisMax = 100;

        bool operator==(const Settings &) const = default;
    };
    // The fixed axis can reach this far either way.
    static constexpr double AxisLimit = 1e9;

    void Take(const TReceiveQueue::Item &chunk);

    void SetCollecting(bool collecting);
    bool Collecting() const { return collecting_; }
    const TSampleStore &Samples() const { return samples_; }
    void Clear();

    const Settings &GetSettings() const { return settings_; }
    // A number of samples is brought within the store's bounds; a fixed axis that is empty or
    // out of reach gives the default one.
    void SetSettings(const Settings &settings);

signals:
    // Samples came in; sent once for each chunk that brought some.
    void SamplesAdded();
    void SettingsChanged();

private:
    TPlotParser parser_;
    TSampleStore samples_;
    Settings settings_;
    bool collecting_ = false;
    bool atLineStart_ = true; // the last byte taken ended a line
    std::optional<uint64_t> epoch_;
};
