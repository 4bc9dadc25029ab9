// Wakes the window's thread from a polling thread or the writing thread.
//
// Post() may be called from any thread and never waits; the thread that made the object then
// calls the handler once soon, however many posts came meanwhile. The data travels through the
// caller's own mutex or atomics; the post carries none. It goes through an eventfd rather than
// through Qt's event queue: a posted call's object would be made on one thread and run on the
// other behind Qt's futex-based lock, which ThreadSanitizer cannot see in an uninstrumented Qt,
// while a write and a read of a descriptor are a hand-over it does see.
#pragma once

#include "UniqueFd.h"

#include <QObject>

#include <functional>

class QSocketNotifier;

class TThreadWake : public QObject
{
    Q_OBJECT
public:
    explicit TThreadWake(std::function<void()> handler, QObject *parent = nullptr);
    ~TThreadWake() override;

    // Any thread. Whoever posts must stop before the object goes.
    void Post();

private:
    void woken();

    UniqueFd fd_;
    QSocketNotifier *notifier_;
    std::function<void()> handler_;
};
