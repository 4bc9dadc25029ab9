// The polling threads: one worker per PortsPerThread registered ports walks its share of the
// port list, asks the library how many bytes wait on each open port and raises OnReceiveData.

#include "Port.h"
#include "PortThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>

class TPortThread
{
public:
    // Counts itself and starts running once fully built.
    explicit TPortThread(int32_t index);
    // Joins the worker; tell it to terminate first.
    ~TPortThread();
    TPortThread(const TPortThread &) = delete;
    TPortThread &operator=(const TPortThread &) = delete;

    void Terminate();
    bool IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

    const int32_t ThreadIndex;

private:
    void Execute();
    // One walk over this worker's ports; false ends Execute.
    bool Pass();
    // Polls one port and raises its event; true ends Execute.
    bool Serve(TPort &port);
    // Sleeps, but wakes at once when told to terminate, at shut-down, or when the port being
    // served starts its destruction.
    void Rest(uint32_t ms, const TPort *port);

    std::atomic<bool> terminated_ { false };
    std::thread thread_;
};

namespace {

struct State
{
    std::mutex portListLock;
    std::condition_variable served; // a worker stopped serving a port
    std::vector<TPort *> portList;

    std::mutex wakeLock;
    std::condition_variable wake;

    std::mutex threadListLock;
    std::vector<std::unique_ptr<TPortThread>> threadList; // index i holds ThreadIndex i
    std::vector<std::unique_ptr<TPortThread>> retired; // dropped on their own thread, joined later

    std::atomic<int32_t> threadCount { 0 };
    std::atomic<bool> shuttingDown { false };

    // The end of the process: stop and join every worker before the lists and locks go.
    ~State()
    {
        shuttingDown = true;
        PortUnit::WakeWorkers();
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

} // namespace

void PortUnit::WakeWorkers()
{
    State &s = state();
    {
        std::lock_guard guard(s.wakeLock);
    }
    s.wake.notify_all();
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
    // Once out of the list no worker can take the port up again; wait for one that has it. A
    // handler that unregisters its own port does not wait for itself.
    s.served.wait(listLock, [&] { return !port->Busy_ || currentlyServing == port; });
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

TPortThread::TPortThread(int32_t index) : ThreadIndex(index)
{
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
    PortUnit::WakeWorkers();
}

void TPortThread::Rest(uint32_t ms, const TPort *port)
{
    if (ms == 0)
        return;
    State &s = state();
    std::unique_lock lock(s.wakeLock);
    s.wake.wait_for(lock, std::chrono::milliseconds(ms),
        [&] { return terminated_ || s.shuttingDown || (port && port->Destroying()); });
}

void TPortThread::Execute()
{
    currentWorker = this;
    const std::string name = "port-poll-" + std::to_string(ThreadIndex);
    pthread_setname_np(pthread_self(), name.c_str());
    State &s = state();
    while (!terminated_ && !s.shuttingDown) {
        try {
            if (!Pass())
                break;
        } catch (...) {
            continue;
        }
        if (terminated_)
            break;
        Rest(5, nullptr);
    }
    s.threadCount -= 1;
}

bool TPortThread::Pass()
{
    State &s = state();
    const size_t first = size_t(ThreadIndex) * PortsPerThread;
    for (size_t i = first; i < first + PortsPerThread; ++i) {
        if (terminated_ || s.shuttingDown)
            return false;
        TPort *port = nullptr;
        if (!PortUnit::TakeUp(i, port))
            continue;
        struct Serving
        {
            TPort &port;
            explicit Serving(TPort &p) : port(p) { currentlyServing = &p; }
            ~Serving()
            {
                currentlyServing = nullptr;
                PortUnit::ReleaseBusy(port);
            }
        } serving(*port);
        if (Serve(*port))
            return false;
    }
    return true;
}

bool TPortThread::Serve(TPort &port)
{
    if (terminated_ || !port.Opened())
        return false;
    const int32_t waiting = sio_iqueue(port.PortNo());
    // A failing handler must not stop the polling of every port, hence the empty catches.
    if (waiting > 0 && !terminated_) {
        if (TRxCharEvent handler = port.OnReceiveData()) {
            try {
                handler(port, waiting);
            } catch (...) {
            }
        }
    } else if (waiting == SIO_GONE && !port.goneReported_.exchange(true)) {
        if (TNotifyEvent handler = port.OnDeviceGone()) {
            try {
                handler(port);
            } catch (...) {
            }
        }
    }
    if (terminated_)
        return true;
    if (!port.Destroying())
        Rest(port.ThreadSleepTime(), &port);
    return false;
}

void RegisterPort(TPort *Port)
{
    State &s = state();
    {
        std::lock_guard guard(s.portListLock);
        s.portList.push_back(Port);
    }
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
    // Joined outside the lock, so that a worker finishing its pass never waits for us.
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
    state().shuttingDown = true;
    PortUnit::WakeWorkers();
    return true;
}
