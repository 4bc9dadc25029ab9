// Redraws a picture of the feed's samples at a steady pace while they come in: once a period
// while samples arrive, and not at all while none do. New samples after a quiet spell wait at most
// one period.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

class TPlotFeed;

class TPlotPacer : public QObject
{
    Q_OBJECT
public:
    TPlotPacer(TPlotFeed &feed, int periodMs, std::function<void()> draw);

    // Held: no redraws until released; the picture stays as it is.
    void SetHeld(bool held);
    // Forgets the next redraw; samples that come later start the pace again.
    void Stop();
    long Draws() const { return draws_; }

private:
    void samplesAdded();
    void tick();

    TPlotFeed &feed_;
    std::function<void()> draw_;
    QTimer timer_;
    bool held_ = false;
    long draws_ = 0;
    uint64_t drawnGeneration_ = 0;
    uint64_t drawnEnd_ = 0;
};
