// Inside the port library: the polling unit's handling of TPort's private state.
#pragma once

#include <cstddef>
#include <mutex>

class TPort;

struct PortUnit
{
    // Something the workers watch changed (a port registered, unregistered, opened, closed,
    // renumbered or being destroyed): every worker looks again at once.
    static void Changed();
    static bool IsRegistered(const TPort *port);
    // Takes entry index out of the list (lock held) and waits for a worker serving it.
    static void Remove(std::unique_lock<std::mutex> &listLock, std::size_t index);
    // Test-and-set of Busy on list entry index; false when there is nothing to serve.
    static bool TakeUp(std::size_t index, TPort *&port);
    static void ReleaseBusy(TPort &port);
    // The end of a port's destructor: a worker whose handler destroyed the port it serves must
    // not touch it afterwards.
    static void Destroyed(const TPort *port);
    // True on a worker that is told to end.
    static bool CurrentWorkerEnding();
};
