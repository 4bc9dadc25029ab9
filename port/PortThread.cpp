// The polling threads: one worker per PortsPerThread registered ports waits in the kernel until a
// device of its share of the port list has bytes (or it is told something), asks the library how
// many wait and raises OnReceiveData.
//
// Each worker owns an epoll set holding the descriptors of its open ports (added and removed
// through pcomm::Watch, so that closing a port can never leave a stale descriptor behind) and an
// eventfd that wakes it whenever the set must change or it must end. While nothing arrives a
// worker does not wake at all. A port whose handler took part of what waited is served again at
// once, in turn with the worker's other ports; a port whose handler left the data unread rests
// ThreadSleepTime before it is served again, so that it cannot make its worker spin; a port that
// streams small writes is served every few milliseconds (StreamPause) rather than at each write.
// A handler that waits for the device to be quiet (CallQuietAt) is called again at that time in
// the same wait.

#include "Port.h"
#include "PortThread.h"
#include "UniqueFd.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The key of the wake-up eventfd in a worker's set; ports are keyed by their number.
constexpr uint64_t kWakeKey = ~uint64_t(0);
// A port whose data comes again this soon after the last streams: it is served at most every
// StreamPause, in larger chunks, instead of at every small write of the device. A byte after a
// quiet spell is served at once.
constexpr auto kStreamGap = std::chrono::milliseconds(2);
// A stream that fills this much of the driver's buffer during one of those rests (a terminal's
// line discipline holds 4 KiB) outpaces them, and is served without rests while it lasts. The
// kernel's throttling does not hold every device back: a fast USB CDC-ACM device keeps sending
// into the tty's buffers while the line discipline waits to be read, and past 640 KiB the
// kernel drops what comes.
constexpr int32_t kOutpacedBytes = 2048;

} // namespace

class TPortThread
{
public:
    // Counts itself and starts running once fully built. Throws when the system gives no
    // epoll set or eventfd.
    explicit TPortThread(int32_t index);
    // Joins the worker; tell it to terminate first.
    ~TPortThread();
    TPortThread(const TPortThread &) = delete;
    TPortThread &operator=(const TPortThread &) = delete;

    void Terminate();
    void Wake() const;
    bool Terminated() const { return terminated_; }
    bool IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

    const int32_t ThreadIndex;

private:
    // What the worker knows of one position in its share of the port list. The port pointer is
    // only compared, never followed, except while the port is taken up (Busy).
    struct Slot
    {
        TPort *port = nullptr;
        int32_t number = 0;
        uint32_t openSerial = 0;
        bool watched = false; // its descriptor is in the set
        bool ready = false; // the last wait reported it readable
        bool hot = false; // its handler took part of what waited: serve again without waiting
        bool resting = false; // out of the set until restUntil
        Clock::time_point restUntil {};
        int fruitless = 0; // serves in a row that were woken and found nothing to hand over
        bool streaming = false; // data keeps coming: rests between serves
        bool streamRest = false; // the last rest was a streaming one
        bool outpaced = false; // the stream fills the driver's buffer faster than it rests
        Clock::time_point lastData {}; // the last serve that handed data over
        std::optional<Clock::time_point> quietAt; // when to raise OnQuiet
    };

    void Execute();
    // Brings the slots and the set in line with the port list.
    void Resync();
    void watch(Slot &slot);
    void unwatch(Slot &slot);
    void rest(Slot &slot, uint32_t ms);
    // Serves the port at position k; false ends Execute.
    bool Serve(size_t k);
    // Raises OnQuiet of the port at position k; false ends Execute.
    bool Quiet(size_t k);
    // Takes up the quiet time the port's handlers asked for last.
    void askedQuiet(Slot &slot, TPort &port);
    size_t first() const { return size_t(ThreadIndex) * PortsPerThread; }

    std::atomic<bool> terminated_ { false };
    UniqueFd epoll_;
    UniqueFd wake_;
    std::array<Slot, PortsPerThread> slots_ {};
    std::thread thread_;
};

namespace {

struct State
{
    std::mutex portListLock;
    std::condition_variable served; // a worker stopped serving a port
    std::vector<TPort *> portList;

    std::mutex threadListLock;
    std::vector<std::unique_ptr<TPortThread>> threadList; // index i holds ThreadIndex i
    std::vector<std::unique_ptr<TPortThread>> retired; // dropped on their own thread, joined later

    std::atomic<int32_t> threadCount { 0 };
    std::atomic<bool> shuttingDown { false };
    std::atomic<uint64_t> generation { 0 }; // bumped by every change the workers watch

    void wakeAll()
    {
        std::lock_guard guard(threadListLock);
        for (const auto &worker : threadList)
            worker->Wake();
        for (const auto &worker : retired)
            worker->Wake();
    }

    // The end of the process: stop and join every worker before the lists and locks go.
    ~State()
    {
        shuttingDown = true;
        std::vector<std::unique_ptr<TPortThread>> all;
        {
            std::lock_guard guard(threadListLock);
            all = std::move(threadList);
            std::move(retired.begin(), retired.end(), std::back_inserter(all));
        }
        for (auto &worker : all)
            worker->Terminate();
        all.clear();
    }
};

State &state()
{
    static State s;
    return s;
}

thread_local TPortThread *currentWorker = nullptr;
thread_local const TPort *currentlyServing = nullptr;
thread_local bool servedPortDestroyed = false;

// While a worker serves a port it has taken up: releases it afterwards, unless a handler
// destroyed it.
class Serving
{
public:
    explicit Serving(TPort &port)
        : port_(port)
    {
        currentlyServing = &port;
        servedPortDestroyed = false;
    }
    ~Serving();
    Serving(const Serving &) = delete;
    Serving &operator=(const Serving &) = delete;

private:
    TPort &port_;
};

} // namespace

Serving::~Serving()
{
    currentlyServing = nullptr;
    if (!servedPortDestroyed)
        PortUnit::ReleaseBusy(port_);
}

void PortUnit::Changed()
{
    State &s = state();
    s.generation += 1;
    s.wakeAll();
}

bool PortUnit::IsRegistered(const TPort *port)
{
    State &s = state();
    std::lock_guard guard(s.portListLock);
    return std::find(s.portList.begin(), s.portList.end(), port) != s.portList.end();
}

void PortUnit::Remove(std::unique_lock<std::mutex> &listLock, size_t index)
{
    State &s = state();
    TPort *port = s.portList[index];
    s.portList.erase(s.portList.begin() + std::ptrdiff_t(index));
    s.generation += 1;
    // Once out of the list no worker can take the port up again; wait for one that has it. A
    // handler that unregisters its own port does not wait for itself, and one that waits for
    // someone else is told to give up.
    port->unregistering_ = true;
    listLock.unlock();
    s.wakeAll();
    listLock.lock();
    s.served.wait(listLock, [&] { return !port->Busy_ || currentlyServing == port; });
    port->unregistering_ = false;
}

void PortUnit::ReleaseBusy(TPort &port)
{
    State &s = state();
    {
        std::lock_guard guard(s.portListLock);
        port.Busy_ = false;
    }
    s.served.notify_all();
}

bool PortUnit::TakeUp(size_t index, TPort *&port)
{
    State &s = state();
    std::lock_guard guard(s.portListLock);
    if (index >= s.portList.size())
        return false;
    port = s.portList[index];
    return port && port->UseThread_ && !port->Destroying_ && !port->Busy_.exchange(true);
}

void PortUnit::Destroyed(const TPort *port)
{
    if (currentlyServing == port)
        servedPortDestroyed = true;
}

bool PortUnit::CurrentWorkerEnding()
{
    return currentWorker && (currentWorker->Terminated() || state().shuttingDown);
}

TPortThread::TPortThread(int32_t index)
    : ThreadIndex(index)
    , epoll_(::epoll_create1(EPOLL_CLOEXEC))
    , wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    epoll_event ev {};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeKey;
    if (!epoll_ || !wake_ || ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &ev) != 0)
        throw std::runtime_error("no epoll set for a polling thread");
    state().threadCount += 1;
    thread_ = std::thread(&TPortThread::Execute, this);
}

TPortThread::~TPortThread()
{
    if (thread_.joinable())
        thread_.join();
}

void TPortThread::Terminate()
{
    terminated_ = true;
    Wake();
}

void TPortThread::Wake() const
{
    const uint64_t one = 1;
    (void)::write(wake_.get(), &one, sizeof one);
}

void TPortThread::watch(Slot &slot)
{
    int32_t r = pcomm::Watch(slot.number, epoll_.get(), EPOLL_CTL_ADD, EPOLLIN, uint64_t(slot.number));
    if (r == SIO_BUSY) // listed twice in this share: one entry in the set serves both
        r = SIO_OK;
    slot.watched = r == SIO_OK;
}

void TPortThread::unwatch(Slot &slot)
{
    if (!slot.watched)
        return;
    slot.watched = false;
    // The same number may be in another slot of this share (a port listed twice).
    const bool shared = std::any_of(slots_.begin(), slots_.end(),
        [&](const Slot &other) { return &other != &slot && other.watched && other.number == slot.number; });
    if (!shared)
        pcomm::Watch(slot.number, epoll_.get(), EPOLL_CTL_DEL, 0, 0);
}

void TPortThread::rest(Slot &slot, uint32_t ms)
{
    unwatch(slot);
    slot.resting = true;
    slot.hot = false;
    slot.fruitless = 0;
    slot.restUntil = Clock::now() + std::chrono::milliseconds(std::max<uint32_t>(ms, 1));
}

void TPortThread::Resync()
{
    struct Seen
    {
        TPort *port = nullptr;
        int32_t number = 0;
        uint32_t openSerial = 0;
        bool watchable = false;
    };
    std::array<Seen, PortsPerThread> seen {};
    State &s = state();
    {
        // A listed port is alive: its destructor takes it out of the list under this lock first.
        std::lock_guard guard(s.portListLock);
        for (size_t k = 0; k < PortsPerThread && first() + k < s.portList.size(); ++k) {
            TPort *p = s.portList[first() + k];
            if (!p)
                continue;
            seen[k] = { p, p->PortNo_, p->openSerial_,
                p->Opened_ && p->UseThread_ && !p->Destroying_ && !p->goneReported_ };
        }
    }
    for (size_t k = 0; k < PortsPerThread; ++k) {
        Slot &slot = slots_[k];
        const Seen &now = seen[k];
        if (slot.port != now.port || slot.number != now.number || slot.openSerial != now.openSerial) {
            unwatch(slot);
            // A port closed or reopened is still called when its quiet time comes.
            const auto quietAt = slot.port == now.port ? slot.quietAt : std::nullopt;
            slot = Slot { now.port, now.number, now.openSerial };
            slot.quietAt = quietAt;
        }
        if (!now.watchable) {
            unwatch(slot);
            slot.resting = slot.hot = false;
        } else if (!slot.watched && !slot.resting) {
            watch(slot);
        }
    }
}

void TPortThread::Execute()
{
    currentWorker = this;
    const std::string name = "port-poll-" + std::to_string(ThreadIndex);
    pthread_setname_np(pthread_self(), name.c_str());
    TPort::LeaveLastResultAlone();
    State &s = state();
    uint64_t seenGeneration = ~uint64_t(0);
    std::array<epoll_event, PortsPerThread + 1> events {};
    while (!terminated_ && !s.shuttingDown) {
        try {
            const uint64_t generation = s.generation;
            if (generation != seenGeneration) {
                seenGeneration = generation;
                Resync();
            }
            int timeout = -1;
            const Clock::time_point now = Clock::now();
            const auto waitUntil = [&](Clock::time_point then) {
                const auto left = std::max<int64_t>(
                    std::chrono::ceil<std::chrono::milliseconds>(then - now).count(), 0);
                timeout = timeout < 0 ? int(left) : std::min<int>(timeout, int(left));
            };
            for (Slot &slot : slots_) {
                if (slot.resting && slot.restUntil <= now) {
                    slot.resting = false;
                    slot.hot = true;
                    watch(slot);
                } else if (slot.resting) {
                    waitUntil(slot.restUntil);
                }
                if (slot.quietAt)
                    waitUntil(*slot.quietAt);
                if (slot.hot)
                    timeout = 0;
            }
            const int n = ::epoll_wait(epoll_.get(), events.data(), int(events.size()), timeout);
            for (int i = 0; i < n; ++i) {
                const uint64_t key = events[size_t(i)].data.u64;
                if (key == kWakeKey) {
                    uint64_t count = 0;
                    (void)::read(wake_.get(), &count, sizeof count);
                    continue;
                }
                for (Slot &slot : slots_)
                    if (slot.watched && uint64_t(slot.number) == key)
                        slot.ready = true;
            }
            for (size_t k = 0; k < PortsPerThread; ++k) {
                if (terminated_ || s.shuttingDown)
                    break;
                Slot &slot = slots_[k];
                // Data first: what came before the quiet time is not to be taken for silence.
                if (slot.ready || slot.hot) {
                    if (!Serve(k))
                        break;
                } else if (slot.quietAt && *slot.quietAt <= Clock::now() && !Quiet(k)) {
                    break;
                }
            }
        } catch (...) {
            // A failing pass must not stop the polling of every port; the next one follows.
        }
    }
    s.threadCount -= 1;
}

bool TPortThread::Serve(size_t k)
{
    Slot &slot = slots_[k];
    const bool woken = slot.ready;
    slot.ready = false;
    slot.hot = false;
    TPort *port = nullptr;
    if (!PortUnit::TakeUp(first() + k, port))
        return true;
    const Serving serving(*port);

    if (terminated_)
        return false;
    // The list moved since the last look: a resync follows, this turn only serves.
    const bool known = slot.port == port;
    if (!port->Opened())
        return true;
    const int32_t waiting = sio_iqueue(port->PortNo());
    // A failing handler must not stop the polling of every port, hence the empty catches.
    if (waiting > 0) {
        if (known) {
            // Served without rests, a stream that leaves a gap no longer outpaces them.
            if (slot.outpaced && Clock::now() - slot.lastData > kStreamGap)
                slot.outpaced = false;
            if (std::exchange(slot.streamRest, false) && waiting >= kOutpacedBytes)
                slot.outpaced = true;
        }
        const uint64_t consumedBefore = port->consumed_;
        if (TRxCharEvent handler = port->OnReceiveData()) {
            try {
                handler(*port, waiting);
            } catch (...) {
            }
        }
        if (servedPortDestroyed)
            return !terminated_;
        if (known) {
            askedQuiet(slot, *port);
            const uint64_t taken = port->consumed_ - consumedBefore;
            const Clock::time_point now = Clock::now();
            if (taken == 0) {
                rest(slot, port->ThreadSleepTime());
            } else if (taken < uint64_t(waiting)) {
                // What is left waits in the driver, which reports it again, or in a back end's
                // own buffer, which only another serve drains.
                slot.hot = true;
                slot.fruitless = 0;
            } else if (port->StreamPause() > 0
                && (slot.streaming || now - slot.lastData <= kStreamGap)) {
                slot.streaming = true;
                if (!slot.outpaced) {
                    rest(slot, port->StreamPause());
                    slot.streamRest = true;
                }
            } else {
                slot.fruitless = 0;
            }
            slot.lastData = now;
        }
    } else if (waiting == SIO_GONE) {
        port->deviceGone_ = true;
        if (known)
            unwatch(slot);
        if (!port->goneReported_.exchange(true)) {
            if (TNotifyEvent handler = port->OnDeviceGone()) {
                try {
                    handler(*port);
                } catch (...) {
                }
            }
        }
    } else if (known) {
        slot.streaming = false;
        slot.outpaced = false;
        // Readable, yet nothing to read, twice: a descriptor that keeps waking for no data.
        if (woken && ++slot.fruitless >= 2)
            rest(slot, port->ThreadSleepTime());
    }
    return !terminated_;
}

void TPortThread::askedQuiet(Slot &slot, TPort &port)
{
    const Clock::rep at = port.quietAt_.exchange(0);
    slot.quietAt = at ? std::optional(Clock::time_point(Clock::duration(at))) : std::nullopt;
}

bool TPortThread::Quiet(size_t k)
{
    Slot &slot = slots_[k];
    slot.quietAt.reset();
    TPort *port = nullptr;
    if (!PortUnit::TakeUp(first() + k, port))
        return true;
    const Serving serving(*port);
    if (terminated_ || slot.port != port)
        return !terminated_;
    if (TNotifyEvent handler = port->OnQuiet()) {
        try {
            handler(*port);
        } catch (...) {
        }
    }
    if (!servedPortDestroyed)
        askedQuiet(slot, *port);
    return !terminated_;
}

void RegisterPort(TPort *Port)
{
    State &s = state();
    {
        std::lock_guard guard(s.portListLock);
        s.portList.push_back(Port);
    }
    PortUnit::Changed();
    RebalanceThreads();
}

void UnregisterPort(TPort *Port)
{
    State &s = state();
    {
        std::unique_lock lock(s.portListLock);
        auto it = std::find(s.portList.begin(), s.portList.end(), Port);
        if (it == s.portList.end())
            return;
        PortUnit::Remove(lock, size_t(it - s.portList.begin()));
    }
    RebalanceThreads();
}

void UnregisterPort(int32_t Index)
{
    if (Index == -1)
        return;
    State &s = state();
    {
        std::unique_lock lock(s.portListLock);
        if (Index >= 0 && size_t(Index) < s.portList.size())
            PortUnit::Remove(lock, size_t(Index));
    }
    RebalanceThreads();
}

void RebalanceThreads()
{
    State &s = state();
    std::vector<std::unique_ptr<TPortThread>> dropped;
    try {
        std::lock_guard guard(s.threadListLock);
        size_t listed = 0;
        {
            std::lock_guard listGuard(s.portListLock);
            listed = s.portList.size();
        }
        const size_t needed = (listed + PortsPerThread - 1) / PortsPerThread;
        while (s.threadList.size() < needed)
            s.threadList.push_back(std::make_unique<TPortThread>(int32_t(s.threadList.size())));
        while (s.threadList.size() > needed) {
            s.threadList.back()->Terminate();
            dropped.push_back(std::move(s.threadList.back()));
            s.threadList.pop_back();
        }
        std::move(s.retired.begin(), s.retired.end(), std::back_inserter(dropped));
        s.retired.clear();
        // A worker cannot join itself: one dropped by its own handler waits for a later turn.
        auto self = std::find_if(dropped.begin(), dropped.end(), [](auto &w) { return w->IsCurrent(); });
        if (self != dropped.end()) {
            s.retired.push_back(std::move(*self));
            dropped.erase(self);
        }
    } catch (...) {
        // No new worker this time; the next registration tries again.
    }
    // Joined outside the lock, so that a worker finishing its pass never waits for us. A worker
    // blocked in a handler that waits for this thread gives up (HandlerShouldGiveUp).
    dropped.clear();
}

std::vector<TPort *> PortList()
{
    State &s = state();
    std::lock_guard guard(s.portListLock);
    return s.portList;
}

int32_t ThreadCount()
{
    return state().threadCount;
}

int32_t CurrentThreadIndex()
{
    return currentWorker ? currentWorker->ThreadIndex : -1;
}

bool ShuttingDown()
{
    return state().shuttingDown;
}

bool TerminateHook()
{
    State &s = state();
    s.shuttingDown = true;
    s.wakeAll();
    return true;
}
