#include "CommandSequence.h"

#include <algorithm>
#include <utility>

TCommandSequence::TCommandSequence(std::function<bool(size_t)> send, QObject *parent)
    : QObject(parent)
    , send_(std::move(send))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TCommandSequence::next);
}

void TCommandSequence::Start(size_t count, int delayMs, int rounds)
{
    Stop();
    if (count == 0 || rounds < 1)
        return;
    count_ = count;
    rounds_ = rounds;
    index_ = 0;
    round_ = 0;
    timer_.setInterval(std::max(delayMs, 0));
    running_ = true;
    next();
}

void TCommandSequence::Stop()
{
    timer_.stop();
    if (!std::exchange(running_, false))
        return;
    emit Finished();
}

void TCommandSequence::next()
{
    if (!running_)
        return;
    emit Step(index_, round_);
    // The send may tell the user something and stop the sequence meanwhile.
    if (!send_(index_) || !running_) {
        Stop();
        return;
    }
    if (++index_ == count_) {
        index_ = 0;
        if (++round_ == rounds_) {
            Stop();
            return;
        }
    }
    timer_.start();
}
