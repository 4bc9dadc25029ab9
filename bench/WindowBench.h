// The real window, off screen, under the benchmarks' eyes: quiet dialogs, a meter for the
// event loop's stalls, a way to run the loop until something happened, and the receiving run
// against the device simulator (a separate process) with capture on.
#pragma once

#include "Dialogs.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

class TfrmMain;

class QuietDialogs final : public TDialogs
{
public:
    void Message(QWidget *, const QString &title, const QString &text, Icon) override;
    QString ChooseFileName(QWidget *, const QString &, const QString &) override { return {}; }
    QString ChooseFileToSend(QWidget *, const QString &, const QString &) override { return {}; }
    QString ChooseFileToSave(QWidget *, const QString &, const QString &, const QString &,
        const QString &) override
    {
        return {};
    }
    bool OpenUrl(const QUrl &) override { return false; }
    int Exec(QDialog &) override { return 0; }
};

// A 10 ms timer that measures its own lateness: the largest stall of the event loop while it
// runs.
class StallMeter
{
public:
    StallMeter();
    double WorstMs() const { return worstLate_; }

private:
    QTimer ticker_;
    QElapsedTimer clock_;
    double worstLate_ = 0;
};

// Runs the event loop until done(), asked every check, or the time is up; false when the time
// ran out.
bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds limit,
    std::chrono::milliseconds check = std::chrono::milliseconds(50));
void PumpFor(std::chrono::milliseconds time);

enum class ViewMode { Hex, Text, Numbered };
const char *ViewModeName(ViewMode mode);

struct WindowResult
{
    uint64_t sent = 0;
    uint64_t captured = 0;
    uint64_t shown = 0;
    bool captureExact = false;
    bool shownExact = false;
    double cpuPercent = 0;
    // Of that, the polling workers', and how often they woke.
    double pollingCpuPercent = 0;
    double pollingWakeupsPerSecond = 0;
    double stallMs = 0;
    double rssStart = 0;
    double rssEnd = 0;
    double latencyMedianMs = 0;
    double rateKBs = 0;
    // Unpaced: the time to take in the first and the last spanMb of the stream.
    uint64_t spanMb = 0;
    double firstMbSeconds = 0;
    double lastMbSeconds = 0;
    // The largest resident memory while the first and the second half of the stream came in.
    double rssFirstHalfMax = 0;
    double rssSecondHalfMax = 0;
};

// The window, shown, with COM1 open: display as asked, capture to the file named (it opens at the
// next send click), the port's XON/XOFF output flow control as asked, frames by pause of
// framePauseMs (none for 0). Ends the benchmark when COM1 does not open.
std::unique_ptr<TfrmMain> OpenWindow(TDialogs &dialogs, ViewMode display,
    const std::filesystem::path &capture, bool holdOnXoff = false, int framePauseMs = 0);

// The window receives total bytes of the simulator's stream at rate bytes/s (0: as fast as the
// device can push) with capture on, until all is captured or nothing came for five seconds.
// CPU is the whole process's but for the benchmark's own threads, in % of one core; bytes
// captured and shown are checked against the stream (what is shown against its end: the area
// keeps the newest text). Unpaced runs of 40 MB and more time their first and last 10 MB, shorter
// ones their first and last MB. The stall meter's timer wakes the window a hundred times a second
// and counts as the window's CPU: without meterStalls there is none, and stallMs is -1. A
// framePauseMs above 0 turns frames by pause on with that pause.
WindowResult RunWindow(ViewMode display, uint64_t rate, uint64_t total, bool meterStalls = true,
    int framePauseMs = 0);
