#include "RepeatTimer.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

TRepeatTimer::TRepeatTimer(QObject *parent) : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TRepeatTimer::onTimeout);
}

void TRepeatTimer::SetInterval(uint32_t ms)
{
    interval_ = ms;
    arm();
}

void TRepeatTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    arm();
}

void TRepeatTimer::arm()
{
    timer_.stop();
    if (!enabled_ || interval_ == 0)
        return;
    due_ = QDeadlineTimer(qint64(interval_), Qt::PreciseTimer);
    const bool inParts = interval_ > uint32_t(INT_MAX);
    timer_.setSingleShot(inParts);
    timer_.start(inParts ? INT_MAX : int(interval_));
    if (!timer_.isActive()) {
        enabled_ = false;
        throw std::runtime_error("Not enough timers available");
    }
}

void TRepeatTimer::onTimeout()
{
    if (timer_.isSingleShot()) {
        const qint64 left = due_.remainingTime();
        if (left > 0) {
            timer_.start(int(std::min<qint64>(left, INT_MAX)));
            return;
        }
        due_ = QDeadlineTimer(qint64(interval_), Qt::PreciseTimer);
        timer_.start(int(std::min<qint64>(interval_, INT_MAX)));
    }
    emit Tick();
}
