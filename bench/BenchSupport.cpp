#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PCommRouter.h"
#include "Pattern.h"

extern char **environ;

namespace fs = std::filesystem;

std::vector<std::unique_ptr<PtyDevice>> PinnedDevices(const fs::path &map, int count)
{
    std::vector<std::unique_ptr<PtyDevice>> devices;
    for (int i = 0; i < count; ++i) {
        devices.push_back(std::make_unique<PtyDevice>());
        PinPort(map, i + 1, devices.back()->slavePath());
    }
    pcomm::SetBackend(std::make_shared<pcomm::RoutingBackend>(map));
    return devices;
}

std::vector<std::unique_ptr<TPort>> OpenPorts(int first, int last, const TRxCharEvent &handler)
{
    std::vector<std::unique_ptr<TPort>> ports;
    for (int number = first; number <= last; ++number) {
        ports.push_back(std::make_unique<TPort>());
        ports.back()->SetPort("COM" + std::to_string(number));
        ports.back()->SetOnReceiveData(handler);
        if (!ports.back()->Open()) {
            std::fprintf(stderr, "cannot open COM%d: %d\n", number, ports.back()->LastResult());
            std::exit(1);
        }
    }
    return ports;
}

void NameBenchThread(const char *what)
{
    pthread_setname_np(pthread_self(), ("bench-" + std::string(what)).substr(0, 15).c_str());
}

bool IsBenchThread(const std::string &name)
{
    return name.rfind("bench-", 0) == 0;
}

bool IsPollingWorker(const std::string &name)
{
    return name.rfind("port-poll-", 0) == 0;
}

bool AnyThread(const std::string &)
{
    return true;
}

UsageMeter::UsageMeter(std::vector<pid_t> pids, Filter counts)
    : pids_(std::move(pids))
    , counts_(std::move(counts))
    , start_(read())
{
}

UsageMeter::Tasks UsageMeter::read() const
{
    Tasks tasks;
    for (pid_t pid : pids_) {
        const fs::path dir = pid == 0 ? fs::path("/proc/self/task")
                                      : fs::path("/proc") / std::to_string(pid) / "task";
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(dir, ec)) {
            Task task;
            std::ifstream(entry.path() / "comm") >> task.name;
            if (!counts_(task.name))
                continue;
            double runNs = 0;
            std::ifstream(entry.path() / "schedstat") >> runNs;
            task.usage.cpuSeconds = runNs / 1e9;
            std::ifstream status(entry.path() / "status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0
                    || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    task.usage.wakeups += std::stol(line.substr(line.find(':') + 1));
            }
            tasks[{ pid, pid_t(std::stol(entry.path().filename().string())) }] = task;
        }
    }
    return tasks;
}

Usage UsageMeter::Used() const
{
    Usage used;
    for (const auto &[id, task] : read()) {
        Usage before;
        if (const auto was = start_.find(id); was != start_.end() && was->second.name == task.name)
            before = was->second.usage;
        used.cpuSeconds += task.usage.cpuSeconds - before.cpuSeconds;
        used.wakeups += task.usage.wakeups - before.wakeups;
    }
    return used;
}

double ResidentMegabytes(pid_t pid)
{
    long pages = 0;
    long resident = 0;
    std::ifstream(
        pid == 0 ? fs::path("/proc/self/statm") : fs::path("/proc") / std::to_string(pid) / "statm")
        >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

Simulator::Simulator(const fs::path &map, uint64_t rate, uint64_t bytes, const char *mode)
    : map_(map)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        std::abort();
    const std::string rateText = std::to_string(rate);
    const std::string bytesText = std::to_string(bytes);
    const std::string mapText = map.string();
    const char *argv[]
        = { DEVSIM_PATH, "--map", mapText.c_str(), "--port", "1", "--mode", mode, "--rate",
              rateText.c_str(), "--bytes", bytesText.c_str(), "--trigger", "--announce", nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, DEVSIM_PATH, &actions, nullptr, const_cast<char **>(argv), environ)
        != 0) {
        std::perror("devsim");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    output_ = out[0];
    // The first line names the port: the link is in place.
    while (pending_.find('\n') == std::string::npos) {
        char buf[256];
        const ssize_t n = ::read(output_, buf, sizeof buf);
        if (n <= 0) {
            std::fprintf(stderr, "devsim did not start\n");
            std::exit(1);
        }
        pending_.append(buf, size_t(n));
    }
    pending_.erase(0, pending_.find('\n') + 1);
}

Simulator::~Simulator()
{
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(output_);
}

fs::path Simulator::DevicePath() const
{
    return fs::read_symlink(map_ / "com1");
}

std::optional<Clock::time_point> Simulator::StreamStart(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (pending_.find('\n') == std::string::npos) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p { output_, POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            return std::nullopt;
        char buf[256];
        const ssize_t n = ::read(output_, buf, sizeof buf);
        if (n <= 0)
            return std::nullopt;
        pending_.append(buf, size_t(n));
    }
    long long ns = 0;
    if (std::sscanf(pending_.c_str(), "stream %lld", &ns) != 1) {
        std::fprintf(stderr, "devsim said: %s\n", pending_.c_str());
        std::exit(1);
    }
    pending_.erase(0, pending_.find('\n') + 1);
    return Clock::time_point(std::chrono::nanoseconds(ns));
}

CaptureWatch::CaptureWatch(const fs::path &file, uint64_t width)
    : file_(file)
    , width_(width)
{
    fd_ = ::inotify_init1(IN_CLOEXEC);
    if (fd_ < 0 || ::inotify_add_watch(fd_, file.c_str(), IN_MODIFY) < 0) {
        std::fprintf(stderr, "cannot watch %s\n", file.c_str());
        std::exit(1);
    }
    thread_ = std::thread([this] { run(); });
}

CaptureWatch::~CaptureWatch()
{
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

void CaptureWatch::run()
{
    NameBenchThread("watch");
    char events[4096];
    while (!stop_) {
        pollfd p { fd_, POLLIN, 0 };
        if (::poll(&p, 1, 100) <= 0 || ::read(fd_, events, sizeof events) <= 0)
            continue;
        const auto now = Clock::now();
        struct stat st
        {
        };
        if (::stat(file_.c_str(), &st) != 0)
            continue;
        std::lock_guard guard(lock_);
        const uint64_t bytes = uint64_t(st.st_size) / width_;
        if (growth_.empty() || growth_.back().second != bytes)
            growth_.emplace_back(now, bytes);
        captured_ = bytes;
        grew_.notify_all();
    }
}

Growth CaptureWatch::Growth() const
{
    std::lock_guard guard(lock_);
    return growth_;
}

std::optional<Clock::time_point> CaptureWatch::ReachedAt(uint64_t bytes) const
{
    std::lock_guard guard(lock_);
    const auto at = std::find_if(
        growth_.begin(), growth_.end(), [&](const auto &g) { return g.second >= bytes; });
    if (at == growth_.end())
        return std::nullopt;
    return at->first;
}

std::optional<Clock::time_point> CaptureWatch::WaitFor(
    uint64_t bytes, std::chrono::milliseconds limit)
{
    {
        std::unique_lock guard(lock_);
        if (!grew_.wait_for(guard, limit, [&] { return captured_ >= bytes; }))
            return std::nullopt;
    }
    return ReachedAt(bytes);
}

std::vector<double> StreamLatenciesMs(const Growth &growth, Clock::time_point start, uint64_t rate)
{
    // Byte k left the device at start + k / rate; one sample per pattern record.
    std::vector<double> latencies;
    uint64_t covered = 0;
    for (const auto &[when, bytes] : growth) {
        for (uint64_t k = covered; k < bytes; k += PatternRecordSize) {
            const auto sentAt
                = start + std::chrono::nanoseconds(uint64_t(double(k) * 1e9 / double(rate)));
            latencies.push_back(Ms(sentAt, when));
        }
        covered = bytes;
    }
    return latencies;
}

double SecondsUntil(const Growth &growth, Clock::time_point start, uint64_t bytes)
{
    if (growth.empty())
        return 0;
    for (const auto &[when, have] : growth)
        if (have >= bytes)
            return std::chrono::duration<double>(when - start).count();
    return std::chrono::duration<double>(growth.back().first - start).count();
}

Spread SpreadOf(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return { samples[samples.size() / 2], samples.back() };
}

bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
