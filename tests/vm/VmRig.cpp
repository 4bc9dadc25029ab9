// vm_rig: runs the driver tests in a virtual machine and plays its devices.
//
//   vm_rig QEMU KERNEL INITRD [--time-limit SECONDS] [--append WORDS]
//
// Boots KERNEL with INITRD under QEMU (TCG) with a second 16550A UART (the guest's ttyS1) and an
// FTDI USB adapter (QEMU's usb-serial on an xHCI controller, the guest's ttyUSB0). QEMU wires each
// to a pseudo-terminal of this machine; the rig opens both and plays a device that sends back
// every byte it gets. The guest's console is this program's input: it prints the tests' output as
// it comes, and acts on the guest's requests, lines that start with "@@rig ":
//   @@rig unplug       the FTDI adapter is pulled out (device_del on QEMU's monitor);
//   @@rig plug         it is plugged in again (device_add, under a new id, on a new terminal:
//                      QEMU 7.2 keeps the first one in use by the removed device);
//   @@rig part NAME    a part of the run begins (the tests on one group of devices);
//   @@rig note TEXT    a measurement the load of the machine spoilt, repeated at the end;
//   @@rig exit STATUS  the tests ended with STATUS.
// At the end it prints each case's result on each device side by side, the time each part took
// and the time of each device's cases, and a line "rig: N passed, N failed". The status is 0
// only when the guest's tests all passed.
// --append adds words to the kernel's command line; name=value words reach the guest's /init as
// variables (GTEST_FILTER=*Ftdi*, RIG_BULK_MIB=16).

#include "Echo.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <regex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: vm_rig QEMU KERNEL INITRD [--time-limit SECONDS] [--append WORDS]\n");
    std::exit(2);
}

// A folder of this run for the monitor's socket, removed at the end.
class RunDir
{
public:
    RunDir()
    {
        std::string name = (fs::temp_directory_path() / "vm-rig-XXXXXX").string();
        if (!::mkdtemp(name.data())) {
            std::perror("vm_rig: mkdtemp");
            std::exit(1);
        }
        path_ = name;
    }
    ~RunDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// QEMU as a child whose console and messages come through one pipe.
class Qemu
{
public:
    Qemu(const std::vector<std::string> &argv)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            std::perror("vm_rig: pipe");
            std::exit(1);
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            std::vector<char *> args;
            for (const std::string &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            std::perror("vm_rig: cannot start QEMU");
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = UniqueFd(out[0]);
        ::fcntl(output_.get(), F_SETFL, O_NONBLOCK);
    }
    ~Qemu()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int output() const { return output_.get(); }
    // QEMU's exit status once it ended; kills it first when asked.
    int reap(bool kill)
    {
        if (kill)
            ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    UniqueFd output_;
};

// QEMU's human monitor on a socket: commands go in; of the answers, errors are shown and the
// rest handed to the caller line by line.
class Monitor
{
public:
    explicit Monitor(fs::path socket) : path_(std::move(socket)) { }

    void command(const std::string &line)
    {
        if (!fd_ && !connect())
            std::printf("rig: QEMU's monitor does not answer; \"%s\" not given\n", line.c_str());
        const std::string text = line + "\n";
        if (fd_ && ::write(fd_.get(), text.data(), text.size()) != ssize_t(text.size()))
            std::printf("rig: monitor: cannot send \"%s\": %s\n", line.c_str(), std::strerror(errno));
    }
    int fd() const { return fd_.get(); }
    void readAnswers(const std::function<void(const std::string &)> &take)
    {
        char buf[4096];
        const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
        if (n <= 0) {
            fd_.reset();
            return;
        }
        answers_.append(buf, size_t(n));
        for (size_t end; (end = answers_.find('\n')) != std::string::npos; answers_.erase(0, end + 1)) {
            const std::string line = answers_.substr(0, end);
            if (line.find("rror") != std::string::npos)
                std::printf("rig: monitor: %s\n", line.c_str());
            else
                take(line);
        }
    }

private:
    bool connect()
    {
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!s || ::connect(s.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return false;
        fd_ = std::move(s);
        return true;
    }

    fs::path path_;
    UniqueFd fd_;
    std::string answers_;
};

// A pseudo-terminal that QEMU made for one of the guest's devices, played as an echo.
struct Line
{
    std::string label;
    UniqueFd fd;
    std::unique_ptr<Echo> echo;
};

std::optional<Line> openLine(const std::string &label, const std::string &path)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    termios t {};
    if (!fd || ::tcgetattr(fd.get(), &t) != 0) {
        std::printf("rig: cannot open %s for %s: %s\n", path.c_str(), label.c_str(),
            std::strerror(errno));
        return std::nullopt;
    }
    ::cfmakeraw(&t);
    ::tcsetattr(fd.get(), TCSANOW, &t);
    Line line { label, std::move(fd), nullptr };
    line.echo = std::make_unique<Echo>(line.fd.get());
    return line;
}

// What the guest's tests printed: each case's result on each device.
class Results
{
public:
    void take(const std::string &line)
    {
        static const std::regex result(
            R"(^\[ +(OK|FAILED|SKIPPED) +\] ([^ ,]+)(, where .*)? \((\d+) ms\)$)");
        std::smatch m;
        if (!std::regex_search(line, m, result))
            return;
        std::string name = m[2];
        // Prefix/Suite.Case/Device, or Suite.Case for a case of no device.
        const size_t first = name.find('/');
        if (first != std::string::npos && first < name.find('.'))
            name.erase(0, first + 1);
        std::string device = "-";
        if (const size_t last = name.rfind('/'); last != std::string::npos) {
            device = name.substr(last + 1);
            name.erase(last);
        }
        if (std::find(devices_.begin(), devices_.end(), device) == devices_.end())
            devices_.push_back(device);
        if (!cases_.count(name))
            order_.push_back(name);
        const std::string outcome = m[1];
        cases_[name][device] = outcome == "OK" ? "ok" : outcome == "FAILED" ? "FAILED" : "skipped";
        ++counts_[outcome];
        milliseconds_[device] += std::stoll(m[4]);
    }

    void print(double seconds) const
    {
        size_t width = 4;
        for (const std::string &name : order_)
            width = std::max(width, name.size());
        std::printf("\nrig: results on the real drivers (%.0f s)\n%-*s", seconds, int(width), "case");
        for (const std::string &device : devices_)
            std::printf("  %-10s", device.c_str());
        std::printf("\n");
        for (const std::string &name : order_) {
            std::printf("%-*s", int(width), name.c_str());
            for (const std::string &device : devices_) {
                const auto &row = cases_.at(name);
                const auto it = row.find(device);
                std::printf("  %-10s", it == row.end() ? "n/a" : it->second.c_str());
            }
            std::printf("\n");
        }
    }
    // The time of each device's cases.
    void printTimes() const
    {
        std::printf("rig: time of each device's cases:");
        for (const std::string &device : devices_)
            std::printf(" %s %.0f s;", device.c_str(), double(milliseconds_.at(device)) / 1000);
        std::printf("\n");
    }
    int passed() const { return count("OK"); }
    int failed() const { return count("FAILED"); }
    int skipped() const { return count("SKIPPED"); }

private:
    int count(const std::string &outcome) const
    {
        const auto it = counts_.find(outcome);
        return it == counts_.end() ? 0 : it->second;
    }

    std::vector<std::string> devices_;
    std::vector<std::string> order_;
    std::map<std::string, std::map<std::string, std::string>> cases_;
    std::map<std::string, int> counts_;
    std::map<std::string, int64_t> milliseconds_;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        usage();
    int limitSeconds = 480;
    // The word the guest's tests look for before they touch a real device.
    std::string kernelWords = "console=ttyS0 quiet loglevel=3 panic=-1 serialdesk-rig";
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--time-limit" && i + 1 < argc)
            limitSeconds = std::atoi(argv[++i]);
        else if (option == "--append" && i + 1 < argc)
            kernelWords += std::string(" ") + argv[++i];
        else
            usage();
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    RunDir run;
    const fs::path monitorSocket = run.path() / "monitor.sock";
    Qemu qemu({ argv[1], "-m", "1024", "-smp", "2", "-nographic", "-no-reboot", "-kernel", argv[2],
        "-initrd", argv[3], "-append", kernelWords, "-serial",
        "stdio", "-serial", "pty", "-monitor", "unix:" + monitorSocket.string() + ",server,nowait",
        "-device", "qemu-xhci,id=xhci", "-chardev", "pty,id=u1", "-device",
        "usb-serial,chardev=u1,id=ftdi1" });
    Monitor monitor(monitorSocket);

    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::seconds(limitSeconds);
    const std::regex redirected(R"(char device redirected to (/dev/pts/\d+) \(label (\w+)\))");
    std::vector<Line> lines;
    Results results;
    std::string console;
    std::optional<int> guestStatus;
    int plugs = 1;
    bool timedOut = false;
    // Each part of the run as it began.
    std::vector<std::pair<std::string, Clock::time_point>> parts;
    std::vector<std::string> notes;

    // A terminal QEMU made, named on its output or, for one added later, by the monitor: opened
    // and played at once. An adapter plugged in again goes on the new terminal.
    auto terminalMade = [&](const std::string &line) {
        std::smatch m;
        if (!std::regex_search(line, m, redirected))
            return false;
        if (std::optional<Line> l = openLine(m[2], m[1]))
            lines.push_back(std::move(*l));
        if (m[2] == "u" + std::to_string(plugs) && plugs > 1)
            monitor.command("device_add usb-serial,chardev=u" + std::to_string(plugs) + ",id=ftdi"
                + std::to_string(plugs));
        return true;
    };
    auto consoleLine = [&](std::string line) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (terminalMade(line))
            return;
        if (const size_t at = line.find("@@rig "); at != std::string::npos) {
            const std::string request = line.substr(at + 6);
            if (request == "unplug") {
                monitor.command("device_del ftdi" + std::to_string(plugs));
            } else if (request == "plug") {
                monitor.command("chardev-add pty,id=u" + std::to_string(++plugs));
            } else if (request.rfind("note ", 0) == 0) {
                notes.push_back(request.substr(5));
                std::printf("rig: note: %s\n", notes.back().c_str());
            } else if (request.rfind("part ", 0) == 0) {
                parts.emplace_back(request.substr(5), Clock::now());
            } else if (request.rfind("exit ", 0) == 0) {
                guestStatus = std::atoi(request.c_str() + 5);
                parts.emplace_back("", Clock::now());
            } else {
                std::printf("rig: unknown request from the guest: %s\n", request.c_str());
            }
            return;
        }
        std::printf("%s\n", line.c_str());
        results.take(line);
    };

    for (bool running = true; running;) {
        std::vector<pollfd> fds { { qemu.output(), POLLIN, 0 } };
        for (const Line &l : lines)
            fds.push_back({ l.fd.get(), l.echo->Events(), 0 });
        // The monitor connects on the first request, which may come while the answers are read.
        const bool watchingMonitor = monitor.fd() >= 0;
        if (watchingMonitor)
            fds.push_back({ monitor.fd(), POLLIN, 0 });
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        if (::poll(fds.data(), fds.size(), int(std::min<int64_t>(left.count(), 1000))) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("vm_rig: poll");
            break;
        }
        // A pseudo-terminal that QEMU closed reports an error at once: the guest is going down.
        std::vector<bool> closed(lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            closed[i] = fds[1 + i].revents && !lines[i].echo->Pump();
        if (watchingMonitor && (fds.back().revents & (POLLIN | POLLHUP)))
            monitor.readAnswers(terminalMade);
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[65536];
            const ssize_t n = ::read(qemu.output(), buf, sizeof buf);
            if (n == 0) {
                running = false;
            } else if (n > 0) {
                console.append(buf, size_t(n));
                for (size_t end; (end = console.find('\n')) != std::string::npos;
                     console.erase(0, end + 1))
                    consoleLine(console.substr(0, end));
            }
        }
        for (size_t i = closed.size(); i-- > 0;)
            if (closed[i])
                lines.erase(lines.begin() + std::ptrdiff_t(i));
    }
    if (!console.empty())
        consoleLine(console);
    qemu.reap(timedOut);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    results.print(seconds);
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        std::printf("rig: part %s took %.0f s\n", parts[i].first.c_str(),
            std::chrono::duration<double>(parts[i + 1].second - parts[i].second).count());
    results.printTimes();
    for (const std::string &note : notes)
        std::printf("rig: note: %s\n", note.c_str());
    bool ok = true;
    if (timedOut) {
        std::printf("rig: FAILED: the guest did not finish within %d s\n", limitSeconds);
        ok = false;
    } else if (!guestStatus) {
        std::printf("rig: FAILED: the guest ended without reporting its tests' status\n");
        ok = false;
    } else if (*guestStatus != 0) {
        std::printf("rig: FAILED: the guest's tests ended with status %d\n", *guestStatus);
        ok = false;
    }
    if (results.passed() == 0) {
        std::printf("rig: FAILED: no test passed in the guest\n");
        ok = false;
    }
    if (results.failed() > 0)
        ok = false;
    std::printf("rig: %d passed, %d failed\n", results.passed(), results.failed());
    if (results.skipped() > 0)
        std::printf("rig: %d skipped (cases that do not apply to a device)\n", results.skipped());
    return ok ? 0 : 1;
}
