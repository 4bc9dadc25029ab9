// What the polling threads cost and how fast they notice a byte, for 1, 15, 16 and 60 open
// ports on pseudo-terminals.
//
// For each port count it prints: the CPU the polling workers used over an idle period (in % of
// one core, from /proc/self/task/*/schedstat), their wake-ups per second (context switches from
// /proc/self/task/*/status), and the median and worst time from a byte written by a device to
// the OnReceiveData that reports it (100 bytes, one at a time, on ports in turn).
//
// Usage: polling_bench [idle-seconds]   (default 10)

#include "BenchSupport.h"
#include "Port.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

void run(int portCount, int idleSeconds)
{
    TempDir map;
    const auto devices = PinnedDevices(map.path(), portCount);

    std::mutex lock;
    std::condition_variable arrived;
    Clock::time_point sentAt;
    std::vector<double> latencies;
    bool pending = false;

    auto ports = OpenPorts(1, portCount, [&](TPort &sender, int32_t waiting) {
        const auto now = Clock::now();
        uint8_t buf[64];
        sender.Read(buf, std::min<int32_t>(waiting, sizeof buf));
        std::lock_guard guard(lock);
        latencies.push_back(Ms(sentAt, now));
        pending = false;
        arrived.notify_all();
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const UsageMeter workers({ 0 }, IsPollingWorker);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const Usage idle = workers.Used();

    std::mt19937 random(42);
    std::uniform_int_distribution<int> gap(3, 17);
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        std::unique_lock guard(lock);
        pending = true;
        sentAt = Clock::now();
        devices[size_t(i % portCount)]->send("U");
        if (!arrived.wait_for(guard, std::chrono::seconds(5), [&] { return !pending; })) {
            std::fprintf(stderr, "byte %d never arrived\n", i);
            std::exit(1);
        }
    }

    const Spread latency = SpreadOf(latencies);
    const double cpu = idle.cpuSeconds / idleSeconds * 100.0;
    const double wakeups = double(idle.wakeups) / idleSeconds;
    std::printf("ports=%-3d workers=%d idle_cpu=%.2f%% wakeups_per_s=%.0f "
                "latency_median_ms=%.2f latency_worst_ms=%.2f\n",
        portCount, ThreadCount(), cpu, wakeups, latency.median, latency.worst);
    std::fflush(stdout);
    ports.clear();
}

} // namespace

int main(int argc, char **argv)
{
    const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    for (int count : { 1, 15, 16, 60 })
        run(count, idleSeconds);
}
