// What the polling threads cost and how fast they notice a byte, for 1, 15, 16 and 60 open
// ports, each count twice side by side: on pseudo-terminals opened directly, and on the same kind
// of pseudo-terminals served by a ser2net on 127.0.0.1 that the benchmark starts (RFC 2217).
//
// For each port count and link it prints: the CPU the polling workers used over an idle period
// (in % of one core, from /proc/self/task/*/schedstat), their wake-ups per second (context
// switches from /proc/self/task/*/status), and the median and worst time from a byte written by a
// device to the OnReceiveData that reports it (100 bytes, one at a time, on ports in turn).
// Then, for each link, one port takes a flood of flood-megabytes as fast as the device can push
// it, read by a handler that takes up to 1024 bytes a call as the window's does: the rate at which
// the handler got it, checked byte for byte, and the network rate as a share of the local one.
//
// Usage: polling_bench [idle-seconds] [flood-megabytes]   (defaults 10 and 20)

#include "BenchSupport.h"
#include "PCommRouter.h"
#include "Pattern.h"
#include "Port.h"
#include "ScriptedServer.h"
#include "Ser2netServer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Pseudo-terminals playing the devices, pinned in a map folder of their own as COM1, COM2, ...
// directly or through ser2net, with the default back end over that folder.
class Devices
{
public:
    Devices(int count, bool network)
    {
        pcomm::SetBackend(std::make_shared<pcomm::RoutingBackend>(map_.path()));
        for (int i = 0; i < count; ++i) {
            devices_.push_back(std::make_unique<PtyDevice>());
            const std::string &slave = devices_.back()->slavePath();
            PinPort(map_.path(), i + 1, network ? server_.Serve(slave) : slave);
        }
        if (network)
            server_.Start();
    }
    PtyDevice &operator[](size_t i) { return *devices_[i]; }

private:
    TempDir map_;
    std::vector<std::unique_ptr<PtyDevice>> devices_;
    Ser2netServer server_;
};

const char *linkName(bool network)
{
    return network ? "rfc2217" : "pty";
}

void run(int portCount, int idleSeconds, bool network)
{
    Devices devices(portCount, network);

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
    for (auto &port : ports)
        port->SetBaudRate(br921600);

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
        devices[size_t(i % portCount)].send("U");
        if (!arrived.wait_for(guard, std::chrono::seconds(5), [&] { return !pending; })) {
            std::fprintf(stderr, "byte %d never arrived\n", i);
            std::exit(1);
        }
    }

    const Spread latency = SpreadOf(latencies);
    const double cpu = idle.cpuSeconds / idleSeconds * 100.0;
    const double wakeups = double(idle.wakeups) / idleSeconds;
    std::printf("link=%-7s ports=%-3d workers=%d idle_cpu=%.2f%% wakeups_per_s=%.0f "
                "latency_median_ms=%.2f latency_worst_ms=%.2f\n",
        linkName(network), portCount, ThreadCount(), cpu, wakeups, latency.median, latency.worst);
    std::fflush(stdout);
    ports.clear();
}

// One port, a source pushing megabytes as fast as it can: a pseudo-terminal opened directly or
// served by ser2net, or a server of the benchmark's own that speaks RFC 2217 and is no
// bottleneck. Returns the rate at which the handler got the bytes.
double flood(int megabytes, const char *link)
{
    const std::string data = PatternBytes(0, uint64_t(megabytes) * 1024 * 1024);
    const bool direct = std::string(link) == "direct";
    std::optional<Devices> devices;
    std::optional<ScriptedServer> server;
    TempDir map;
    if (direct) {
        server.emplace([&](ScriptedServer &s, int fd) {
            s.send(fd, Ser2netGreeting);
            s.answer(fd);
            s.send(fd, data);
            s.idle(fd);
        });
        pcomm::SetBackend(std::make_shared<pcomm::RoutingBackend>(map.path()));
        PinPort(map.path(), 1, server->url());
    } else {
        devices.emplace(1, std::string(link) == "rfc2217");
    }
    std::mutex lock;
    std::condition_variable done;
    std::string got;
    got.reserve(data.size());
    const auto ports = OpenPorts(1, 1, [&](TPort &sender, int32_t waiting) {
        uint8_t buf[1024];
        const int32_t n = sender.Read(buf, std::min<int32_t>(waiting, sizeof buf));
        std::lock_guard guard(lock);
        got.append(reinterpret_cast<const char *>(buf), size_t(std::max(n, 0)));
        if (got.size() >= data.size())
            done.notify_all();
    });
    ports[0]->SetBaudRate(br921600);
    const auto start = Clock::now();
    std::thread source;
    if (direct)
        server->release = true;
    else
        source = std::thread([&] { (*devices)[0].send(data); });
    std::unique_lock guard(lock);
    const bool complete
        = done.wait_for(guard, std::chrono::minutes(5), [&] { return got.size() >= data.size(); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    guard.unlock();
    if (source.joinable())
        source.join();
    if (!complete || got != data) {
        std::fprintf(
            stderr, "flood over %s arrived %s\n", link, complete ? "altered" : "incomplete");
        std::exit(1);
    }
    const double rate = double(data.size()) / seconds / 1e6;
    std::printf("link=%-7s flood_mb=%d handler_rate_mb_per_s=%.1f\n", link, megabytes, rate);
    std::fflush(stdout);
    return rate;
}

} // namespace

int main(int argc, char **argv)
{
    const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int megabytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    for (int count : { 1, 15, 16, 60 })
        for (bool network : { false, true })
            run(count, idleSeconds, network);
    const double local = flood(megabytes, "pty");
    const double ser2net = flood(megabytes, "rfc2217");
    const double direct = flood(megabytes, "direct");
    std::printf("share_of_local_rate: through_ser2net=%.0f%% back_end_alone=%.0f%%\n",
        ser2net / local * 100.0, direct / local * 100.0);
}
