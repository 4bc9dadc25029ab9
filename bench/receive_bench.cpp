// Receiving at full line speed: the real window, off screen, against the device simulator running
// as a separate process and pinned as COM1, which sends its numbered, checkable stream.
//
// Each run prints one line:
//   paced runs (92,160 bytes/s, 921,600 bit/s): bytes sent, captured and shown (each checked
//     byte for byte against the stream), the program's CPU in % of one core (/proc, without the
//     benchmark's own threads), the largest event-loop stall (a 10 ms timer that
//     measures its own lateness), resident memory at start and end, and the median time from a
//     byte written by the device to its appearance in the capture file;
//   unpaced runs (as fast as the device can push): the rate reaching the capture file, the time
//     to take in the first MB against the last MB (10 MB from 40 MB on), and the largest resident
//     memory while the first and while the second half came in.
// Both run with hex display, plain-text display and numbered lines; capture is on in all.
//
// With --frames it measures instead what frames by pause (of 20 ms unless asked) cost on the paced
// stream: runs without and with them in turn, hex and numbered display, each round printing both
// side by side (CPU of the program and of its polling workers, the workers' wake-ups a second,
// bytes captured and shown checked as above), then the medians and their difference in % of one
// core.
//
// Usage: receive_bench [paced-seconds=60] [unpaced-megabytes=20]
//        receive_bench --frames [seconds-per-run=30] [rounds=3] [pause-ms=20]

#include "Application.h"
#include "WindowBench.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr uint64_t kPacedRate = 92160; // 921,600 bit/s

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Frames by pause against none on the same stream, in turn, so that a machine whose load changes
// meanwhile weighs on both alike.
void compareFrames(int seconds, int rounds, int pauseMs)
{
    for (ViewMode display : { ViewMode::Hex, ViewMode::Numbered }) {
        std::vector<double> off, on;
        for (int round = 1; round <= rounds; ++round) {
            const uint64_t total = kPacedRate * uint64_t(seconds);
            const WindowResult a = RunWindow(display, kPacedRate, total);
            const WindowResult b = RunWindow(display, kPacedRate, total, true, pauseMs);
            off.push_back(a.cpuPercent);
            on.push_back(b.cpuPercent);
            std::printf("frames  display=%-8s pause_ms=%d round=%d cpu_off=%.1f%% cpu_on=%.1f%% "
                        "polling_cpu_off=%.1f%% polling_cpu_on=%.1f%% wakeups_s_off=%.0f "
                        "wakeups_s_on=%.0f exact_off=%s exact_on=%s\n",
                ViewModeName(display), pauseMs, round, a.cpuPercent, b.cpuPercent,
                a.pollingCpuPercent, b.pollingCpuPercent, a.pollingWakeupsPerSecond,
                b.pollingWakeupsPerSecond, a.captureExact && a.shownExact ? "yes" : "NO",
                b.captureExact && b.shownExact ? "yes" : "NO");
            std::fflush(stdout);
        }
        std::printf("frames  display=%-8s pause_ms=%d median_cpu_off=%.1f%% median_cpu_on=%.1f%% "
                    "frames_cost=%+.1f%% of a core\n",
            ViewModeName(display), pauseMs, median(off), median(on), median(on) - median(off));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::string_view(argv[1]) == "--frames") {
        QApplication app(argc, argv);
        SetupApplication(app);
        compareFrames(argc > 2 ? std::max(1, std::atoi(argv[2])) : 30,
            argc > 3 ? std::max(1, std::atoi(argv[3])) : 3,
            argc > 4 ? std::clamp(std::atoi(argv[4]), 1, 1000) : 20);
        return 0;
    }
    const int pacedSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const uint64_t unpacedMb = argc > 2 ? std::max(2, std::atoi(argv[2])) : 20;
    QApplication app(argc, argv);
    SetupApplication(app);

    for (ViewMode display : { ViewMode::Hex, ViewMode::Text, ViewMode::Numbered }) {
        const WindowResult p = RunWindow(display, kPacedRate, kPacedRate * uint64_t(pacedSeconds));
        std::printf(
            "paced   display=%-8s sent=%llu captured=%llu%s shown=%llu%s cpu=%.1f%% "
            "stall_max_ms=%.1f rss_start_mb=%.1f rss_end_mb=%.1f capture_latency_median_ms=%.2f\n",
            ViewModeName(display), (unsigned long long)p.sent, (unsigned long long)p.captured,
            p.captureExact ? "(exact)" : "(MISMATCH)", (unsigned long long)p.shown,
            p.shownExact ? "(exact)" : "(MISMATCH)", p.cpuPercent, p.stallMs, p.rssStart, p.rssEnd,
            p.latencyMedianMs);
        std::fflush(stdout);
        const WindowResult u = RunWindow(display, 0, unpacedMb * 1024 * 1024);
        std::printf(
            "unpaced display=%-8s sent=%llu captured=%llu%s shown=%llu%s cpu=%.1f%% "
            "stall_max_ms=%.1f rss_first_half_max_mb=%.1f rss_second_half_max_mb=%.1f "
            "rate_kb_s=%.1f first_%llumb_s=%.2f last_%llumb_s=%.2f last_to_first=%.2f\n",
            ViewModeName(display), (unsigned long long)u.sent, (unsigned long long)u.captured,
            u.captureExact ? "(exact)" : "(MISMATCH)", (unsigned long long)u.shown,
            u.shownExact ? "(exact)" : "(MISMATCH)", u.cpuPercent, u.stallMs, u.rssFirstHalfMax,
            u.rssSecondHalfMax, u.rateKBs, (unsigned long long)u.spanMb, u.firstMbSeconds,
            (unsigned long long)u.spanMb, u.lastMbSeconds, u.lastMbSeconds / u.firstMbSeconds);
        std::fflush(stdout);
    }
}
