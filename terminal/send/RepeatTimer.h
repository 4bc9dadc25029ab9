// The repeat-send timer: a GUI timer whose interval is an unsigned 32-bit number of
// milliseconds. Qt's own timers take a signed int, so intervals beyond 24.8 days are waited for
// in parts; an interval of 0 arms nothing (a Qt timer of 0 would fire continuously).
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>

class TRepeatTimer : public QObject
{
    Q_OBJECT
public:
    explicit TRepeatTimer(QObject *parent = nullptr);

    uint32_t Interval() const { return interval_; }
    // Restarts the period when enabled.
    void SetInterval(uint32_t ms);
    bool Enabled() const { return enabled_; }
    // Throws when the system gives no timer.
    void SetEnabled(bool enabled);

signals:
    void Tick();

private:
    void arm();
    void onTimeout();

    QTimer timer_;
    uint32_t interval_ = 1000;
    bool enabled_ = false;
    QDeadlineTimer due_;
};
