// What the benchmarks share: devices and open ports on pseudo-terminals, CPU time, wake-ups and
// memory of processes read from /proc, the device simulator as a child process, a watch on a
// file that grows, and the arithmetic on the times they note.
#pragma once

#include "Port.h"
#include "PtyDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

using Clock = std::chrono::steady_clock;

// Devices for COM1 to COMcount on pseudo-terminals, pinned in map; the port library takes its
// ports from map from now on.
std::vector<std::unique_ptr<PtyDevice>> PinnedDevices(const std::filesystem::path &map, int count);
// Opens COMfirst to COMlast, each raising handler; exits when one does not open.
std::vector<std::unique_ptr<TPort>> OpenPorts(int first, int last, const TRxCharEvent &handler);

// Names the calling thread "bench-<what>"; such threads are the benchmark's own and are left
// out of what it measures of its own process.
void NameBenchThread(const char *what);
bool IsBenchThread(const std::string &name);
// The port library's polling workers, port-poll-N.
bool IsPollingWorker(const std::string &name);
bool AnyThread(const std::string &name);

struct Usage
{
    double cpuSeconds = 0;
    // Context switches, voluntary or not: each is one wake-up of a thread.
    long wakeups = 0;
};

// Counts what the chosen threads of some processes use from now on: CPU time from
// /proc/PID/task/TID/schedstat (nanoseconds), wake-ups from .../status. A thread that ends
// meanwhile counts only up to the start; one that starts meanwhile counts from its start.
class UsageMeter
{
public:
    using Filter = std::function<bool(const std::string &threadName)>;
    // pid 0 is this process.
    explicit UsageMeter(std::vector<pid_t> pids, Filter counts = AnyThread);
    Usage Used() const;

private:
    struct Task
    {
        std::string name;
        Usage usage;
    };
    using Tasks = std::map<std::pair<pid_t, pid_t>, Task>;
    Tasks read() const;

    std::vector<pid_t> pids_;
    Filter counts_;
    Tasks start_;
};

// Resident memory of a process (0: this one), in MiB.
double ResidentMegabytes(pid_t pid = 0);

// The device simulator as a child process in pattern mode (or plot mode, lines of numbers),
// pinned as COM1 in map; it starts its stream at the first byte it gets and announces the moment.
class Simulator
{
public:
    Simulator(const std::filesystem::path &map, uint64_t rate, uint64_t bytes,
        const char *mode = "pattern");
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;
    // The pseudo-terminal a program opens to reach the simulated device.
    std::filesystem::path DevicePath() const;
    // When the stream started, on the monotonic clock; nothing when it did not start in time.
    std::optional<Clock::time_point> StreamStart(std::chrono::milliseconds limit);

private:
    std::filesystem::path map_;
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};

// Watches a file grow, on a thread of its own, and notes when each byte arrived. A file that
// holds `width` bytes per byte received (hex text: 3) is counted in bytes received.
class CaptureWatch
{
public:
    CaptureWatch(const std::filesystem::path &file, uint64_t width);
    ~CaptureWatch();
    CaptureWatch(const CaptureWatch &) = delete;
    CaptureWatch &operator=(const CaptureWatch &) = delete;

    uint64_t Captured() const { return captured_; }
    // Byte count captured at each moment the file grew.
    std::vector<std::pair<Clock::time_point, uint64_t>> Growth() const;
    // When the file first held bytes bytes; waits for it up to limit.
    std::optional<Clock::time_point> WaitFor(uint64_t bytes, std::chrono::milliseconds limit);
    std::optional<Clock::time_point> ReachedAt(uint64_t bytes) const;

private:
    void run();

    std::filesystem::path file_;
    uint64_t width_;
    int fd_ = -1;
    std::atomic<bool> stop_ { false };
    std::atomic<uint64_t> captured_ { 0 };
    mutable std::mutex lock_;
    std::condition_variable grew_;
    std::vector<std::pair<Clock::time_point, uint64_t>> growth_;
    std::thread thread_;
};

using Growth = std::vector<std::pair<Clock::time_point, uint64_t>>;

// For a stream that left the device from start on at rate bytes/s: the time in ms from each
// pattern record's first byte leaving to the file holding it.
std::vector<double> StreamLatenciesMs(const Growth &growth, Clock::time_point start, uint64_t rate);
// Seconds from start until the file held bytes bytes (or all it ever held).
double SecondsUntil(const Growth &growth, Clock::time_point start, uint64_t bytes);

struct Spread
{
    double median = 0;
    double worst = 0;
};
Spread SpreadOf(std::vector<double> samples);

// Asks done() every 20 ms until it holds or the time is up; false when the time ran out.
bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit);

// Milliseconds from a to b.
inline double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}
