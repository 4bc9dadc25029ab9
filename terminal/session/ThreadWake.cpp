#include "ThreadWake.h"

#include <QSocketNotifier>

#include <cstdint>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

TThreadWake::TThreadWake(std::function<void()> handler, QObject *parent)
    : QObject(parent)
    , fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    , handler_(std::move(handler))
{
    if (!fd_)
        throw std::runtime_error("eventfd failed");
    notifier_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TThreadWake::woken);
}

TThreadWake::~TThreadWake() = default;

void TThreadWake::Post()
{
    const uint64_t one = 1;
    // A full counter already wakes the reader; nothing else can fail here.
    (void)::write(fd_.get(), &one, sizeof one);
}

void TThreadWake::woken()
{
    uint64_t count = 0;
    (void)::read(fd_.get(), &count, sizeof count);
    handler_();
}
