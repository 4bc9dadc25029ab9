#include "PeerTerminals.h"

#include "BenchSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path findProgram(const std::string &name)
{
    for (const char *dir : { "/usr/bin", "/bin", "/usr/local/bin" }) {
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    std::fprintf(stderr, "%s is not installed\n", name.c_str());
    std::exit(1);
}

} // namespace

PeerTerminals::PeerTerminals(const fs::path &home)
    : home_(home)
    , epoll_(::epoll_create1(EPOLL_CLOEXEC))
    , wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.fd = wake_.get();
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event);
    thread_ = std::thread([this] { drain(); });
}

PeerTerminals::~PeerTerminals()
{
    for (const auto &[pid, screen] : screens_)
        ::kill(pid, SIGTERM);
    std::vector<pid_t> left;
    for (const auto &[pid, screen] : screens_)
        left.push_back(pid);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!left.empty() && Clock::now() < deadline) {
        std::erase_if(left, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (pid_t pid : left) {
        std::fprintf(stderr, "process %d did not end on SIGTERM; killed\n", int(pid));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    stop_ = true;
    const uint64_t one = 1;
    (void)::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

pid_t PeerTerminals::Start(const std::vector<std::string> &argv)
{
    // Everything the child needs is made before the fork: between fork and exec it may only
    // make system calls.
    const fs::path program = findProgram(argv.at(0));
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    const std::string homeVar = "HOME=" + home_.string();
    std::vector<std::string> vars { "TERM=xterm", "LANG=C", "PATH=/usr/bin:/bin", homeVar };
    // A program that draws on the X display (xterm) finds it.
    for (const char *name : { "DISPLAY", "XAUTHORITY" })
        if (const char *value = std::getenv(name))
            vars.push_back(std::string(name) + "=" + value);
    std::vector<char *> env;
    for (std::string &var : vars)
        env.push_back(var.data());
    env.push_back(nullptr);
    winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        std::perror("forkpty");
        std::exit(1);
    }
    if (pid == 0) {
        // The benchmark's devices, pipes and other screens stay out of the peer.
        ::close_range(3, ~0U, 0);
        ::execve(program.c_str(), args.data(), env.data());
        ::_exit(127);
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    screens_[pid] = UniqueFd(master);
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.fd = master;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, master, &event);
    return pid;
}

void PeerTerminals::Type(pid_t pid, std::string_view text)
{
    const int screen = screens_.at(pid).get();
    while (!text.empty()) {
        const ssize_t n = ::write(screen, text.data(), text.size());
        if (n > 0)
            text.remove_prefix(size_t(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

void PeerTerminals::drain()
{
    NameBenchThread("screens");
    std::vector<char> buffer(1 << 16);
    while (!stop_) {
        epoll_event events[16];
        const int ready = ::epoll_wait(epoll_.get(), events, 16, -1);
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_.get())
                continue;
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0)
                screenBytes_ += uint64_t(n);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                // The program ended and its screen closed.
                ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
        }
    }
}

bool HoldsOpen(pid_t pid, const fs::path &path)
{
    std::error_code ec;
    for (const auto &entry :
        fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == path)
            return true;
    }
    return false;
}

bool WaitHoldOpen(
    const std::vector<std::pair<pid_t, fs::path>> &holders, std::chrono::milliseconds limit)
{
    return WaitUntil(
        [&] {
            return std::all_of(holders.begin(), holders.end(),
                [](const auto &holder) { return HoldsOpen(holder.first, holder.second); });
        },
        limit);
}
