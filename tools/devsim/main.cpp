// devsim: a serial device played on a pseudo-terminal, pinned as a COM number.
//
//   devsim [--map DIR] [--port N] [--mode echo|pattern|plot|silent] [--rate BYTES_PER_S]
//          [--bytes COUNT] [--trigger] [--announce]
//
// echo     sends back every byte it gets;
// pattern  sends the numbered, checkable stream (Pattern.h) at --rate bytes/s (0: as fast as the
//          terminal takes it), COUNT bytes in all (0: without end); with --trigger it starts at
//          the first byte it gets and otherwise says nothing;
// plot     the same with lines of eight numbers (Pattern.h), for the plot window;
// silent   takes every byte and says nothing.
// --announce prints "stream <ns>" when the stream starts, in nanoseconds of the monotonic clock,
// so that a benchmark can tell when each pattern byte left the device.
// The link com<N> goes into DIR (default: the program's port map folder) and is removed at exit.
// Ends on SIGINT or SIGTERM and prints what it sent and received.

#include "Pattern.h"
#include "PortMap.h"
#include "PtyDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int)
{
    stopRequested = 1;
}

[[noreturn]] void usage()
{
    std::fprintf(stderr,
        "usage: devsim [--map DIR] [--port N] [--mode echo|pattern|plot|silent] [--rate BYTES_PER_S]\n"
        "              [--bytes COUNT] [--trigger] [--announce]\n");
    std::exit(2);
}

struct Options
{
    std::filesystem::path map = pcomm::DefaultPortMapDir();
    int port = 1;
    std::string mode = "echo";
    uint64_t rate = 0;
    uint64_t bytes = 0;
    bool trigger = false;
    bool announce = false;
};

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--map")
            o.map = value();
        else if (arg == "--port")
            o.port = std::atoi(value().c_str());
        else if (arg == "--mode")
            o.mode = value();
        else if (arg == "--rate")
            o.rate = std::strtoull(value().c_str(), nullptr, 10);
        else if (arg == "--bytes")
            o.bytes = std::strtoull(value().c_str(), nullptr, 10);
        else if (arg == "--trigger")
            o.trigger = true;
        else if (arg == "--announce")
            o.announce = true;
        else
            usage();
    }
    if (o.port <= 0 || (o.mode != "echo" && o.mode != "pattern" && o.mode != "plot" && o.mode != "silent"))
        usage();
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    const Options o = parse(argc, argv);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    PtyDevice device;
    PinPort(o.map, o.port, device.slavePath());
    const auto link = o.map / ("com" + std::to_string(o.port));
    std::printf("COM%d -> %s (%s)\n", o.port, device.slavePath().c_str(), o.mode.c_str());
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const bool pattern = o.mode == "pattern" || o.mode == "plot";
    const auto streamBytes = o.mode == "plot" ? PlotBytes : PatternBytes;
    const Clock::time_point start = Clock::now();
    bool streaming = false;
    Clock::time_point streamStart;
    auto startStream = [&] {
        streaming = true;
        streamStart = Clock::now();
        if (o.announce) {
            std::printf("stream %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                    streamStart.time_since_epoch())
                                                                    .count()));
            std::fflush(stdout);
        }
    };
    if (pattern && !o.trigger)
        startStream();
    uint64_t sent = 0;
    uint64_t received = 0;
    std::string echo;

    while (!stopRequested) {
        const bool patternLeft = streaming && (o.bytes == 0 || sent < o.bytes);
        // Pattern bytes due now: everything left when unpaced, else rate × elapsed time.
        uint64_t due = 0;
        if (patternLeft) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - streamStart).count();
            uint64_t target = o.rate == 0 ? UINT64_MAX : uint64_t(elapsed * double(o.rate));
            if (o.bytes)
                target = std::min(target, o.bytes);
            due = target > sent ? target - sent : 0;
        }
        pollfd p { device.master(), POLLIN, 0 };
        if (!echo.empty() || due > 0)
            p.events |= POLLOUT;
        // A paced stream wakes every millisecond to send what fell due.
        const int timeout = patternLeft && due == 0 ? 1 : 100;
        if (::poll(&p, 1, timeout) < 0 && errno != EINTR)
            break;

        if (p.revents & POLLIN) {
            char buf[4096];
            const ssize_t n = ::read(device.master(), buf, sizeof buf);
            if (n > 0) {
                received += uint64_t(n);
                if (o.mode == "echo")
                    echo.append(buf, size_t(n));
                if (pattern && !streaming)
                    startStream();
            }
        }
        if ((p.revents & POLLOUT) && !echo.empty()) {
            const ssize_t n = ::write(device.master(), echo.data(), echo.size());
            if (n > 0)
                echo.erase(0, size_t(n));
        }
        if ((p.revents & POLLOUT) && due > 0) {
            const std::string chunk = streamBytes(sent, std::min<uint64_t>(due, 65536));
            const ssize_t n = ::write(device.master(), chunk.data(), chunk.size());
            if (n > 0)
                sent += uint64_t(n);
        }
    }

    std::error_code ec;
    if (std::filesystem::read_symlink(link, ec) == device.slavePath())
        std::filesystem::remove(link, ec);
    std::fprintf(stderr, "devsim: sent %llu bytes, received %llu bytes in %.1f s\n",
        static_cast<unsigned long long>(sent), static_cast<unsigned long long>(received),
        std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}
