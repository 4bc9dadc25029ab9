// Inside the port library: the polling unit's handling of TPort's private state.
#pragma once

#include <cstddef>
#include <mutex>

class TPort;

struct PortUnit
{
    // Wakes every resting worker so that it looks at its stop conditions at once.
    static void WakeWorkers();
    static bool IsRegistered(const TPort *port);
    // Takes entry index out of the list (lock held) and waits for a worker serving it.
    static void Remove(std::unique_lock<std::mutex> &listLock, std::size_t index);
    // Test-and-set of Busy on list entry index; false when there is nothing to serve.
    static bool TakeUp(std::size_t index, TPort *&port);
    static void ReleaseBusy(TPort &port);
};
