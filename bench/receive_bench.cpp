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
// Usage: receive_bench [paced-seconds=60] [unpaced-megabytes=20]

#include "Application.h"
#include "WindowBench.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int pacedSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const uint64_t unpacedMb = argc > 2 ? std::max(2, std::atoi(argv[2])) : 20;
    QApplication app(argc, argv);
    SetupApplication(app);

    for (ViewMode display : { ViewMode::Hex, ViewMode::Text, ViewMode::Numbered }) {
        const WindowResult p = RunWindow(display, 92160, 92160ull * uint64_t(pacedSeconds));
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
