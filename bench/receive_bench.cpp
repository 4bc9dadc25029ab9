// Receiving at full line speed: the real window, off screen, against the device simulator running
// as a separate process and pinned as COM1, which sends its numbered, checkable stream.
//
// Each run prints one line:
//   paced runs (92,160 bytes/s, 921,600 bit/s): bytes sent, captured and shown (each checked
//     byte for byte against the stream), the program's CPU in % of one core (/proc, without the
//     thread that watches the capture file), the largest event-loop stall (a 10 ms timer that
//     measures its own lateness), resident memory at start and end, and the median time from a
//     byte written by the device to its appearance in the capture file;
//   unpaced runs (as fast as the device can push): the rate reaching the capture file and the
//     time to take in the first MB against the last MB.
// Both run with hex display, plain-text display and numbered lines; capture is on in all.
//
// Usage: receive_bench [paced-seconds=60] [unpaced-megabytes=20]

#include "Application.h"
#include "Dialogs.h"
#include "MainForm.h"
#include "PCommPosix.h"
#include "Pattern.h"
#include "PtyDevice.h"
#include "ReceiveArea.h"
#include "RepeatTimer.h"
#include "hex_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

enum class ViewMode { Hex, Text, Numbered };

const char *name(ViewMode d)
{
    return d == ViewMode::Hex ? "hex" : d == ViewMode::Text ? "text" : "numbered";
}

class QuietDialogs final : public TDialogs
{
public:
    void Message(QWidget *, const QString &title, const QString &text, Icon) override
    {
        std::fprintf(stderr, "message: [%s] %s\n", qPrintable(title), qPrintable(text));
    }
    QString ChooseFileName(QWidget *, const QString &, const QString &) override { return {}; }
    QString ChooseFileToSend(QWidget *, const QString &, const QString &) override { return {}; }
    bool OpenUrl(const QUrl &) override { return false; }
    int Exec(QDialog &) override { return 0; }
};

double processCpuSeconds()
{
    std::ifstream stat("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

double threadCpuSeconds()
{
    double ns = 0;
    std::ifstream("/proc/thread-self/schedstat") >> ns;
    return ns / 1e9;
}

double residentMegabytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The simulator as a child process; its first output line names the port, the next one the
// monotonic time at which its stream started.
class Simulator
{
public:
    Simulator(const fs::path &map, uint64_t rate, uint64_t bytes)
    {
        int out[2];
        if (::pipe(out) != 0)
            std::abort();
        const std::string rateText = std::to_string(rate);
        const std::string bytesText = std::to_string(bytes);
        const std::string mapText = map.string();
        const char *argv[] = { DEVSIM_PATH, "--map", mapText.c_str(), "--port", "1", "--mode",
            "pattern", "--rate", rateText.c_str(), "--bytes", bytesText.c_str(), "--trigger",
            "--announce", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, DEVSIM_PATH, &actions, nullptr, const_cast<char **>(argv), environ) != 0) {
            std::perror("devsim");
            std::exit(1);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
        char line[256];
        if (!std::fgets(line, sizeof line, output_)) {
            std::fprintf(stderr, "devsim did not start\n");
            std::exit(1);
        }
    }
    ~Simulator()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        std::fclose(output_);
    }
    // Blocks until the stream started; its start on the monotonic clock.
    Clock::time_point streamStart()
    {
        char line[256];
        long long ns = 0;
        if (!std::fgets(line, sizeof line, output_) || std::sscanf(line, "stream %lld", &ns) != 1) {
            std::fprintf(stderr, "devsim did not stream\n");
            std::exit(1);
        }
        return Clock::time_point(std::chrono::nanoseconds(ns));
    }

private:
    pid_t pid_ = -1;
    FILE *output_ = nullptr;
};

// Watches the capture file grow, on a thread of its own, and notes when each byte arrived.
class CaptureWatch
{
public:
    CaptureWatch(const fs::path &file, uint64_t bytesPerByte) : file_(file), width_(bytesPerByte)
    {
        fd_ = ::inotify_init1(IN_CLOEXEC);
        ::inotify_add_watch(fd_, file.c_str(), IN_MODIFY);
        thread_ = std::thread([this] { run(); });
    }
    ~CaptureWatch()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    uint64_t Captured() const { return captured_; }
    // Byte count captured at each moment the file grew.
    std::vector<std::pair<Clock::time_point, uint64_t>> Growth()
    {
        std::lock_guard guard(lock_);
        return growth_;
    }
    double CpuSeconds() const { return cpu_; }

private:
    void run()
    {
        char events[4096];
        while (!stop_) {
            pollfd p { fd_, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0 || ::read(fd_, events, sizeof events) <= 0)
                continue;
            const auto now = Clock::now();
            struct stat st {};
            if (::stat(file_.c_str(), &st) != 0)
                continue;
            std::lock_guard guard(lock_);
            const uint64_t bytes = uint64_t(st.st_size) / width_;
            if (growth_.empty() || growth_.back().second != bytes)
                growth_.emplace_back(now, bytes);
            captured_ = bytes;
        }
        cpu_ = threadCpuSeconds();
    }

    fs::path file_;
    uint64_t width_;
    int fd_ = -1;
    std::atomic<bool> stop_ { false };
    std::atomic<double> cpu_ { 0 };
    std::atomic<uint64_t> captured_ { 0 };
    std::mutex lock_;
    std::vector<std::pair<Clock::time_point, uint64_t>> growth_;
    std::thread thread_;
};

// The bytes the display shows, read back from its text.
std::string shownBytes(const QString &text, ViewMode display)
{
    std::string bytes;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        if (display == ViewMode::Text) {
            if (!line.isEmpty())
                bytes += line.toStdString() + "\r\n";
            continue;
        }
        QStringView hex = line;
        if (display == ViewMode::Numbered) {
            const qsizetype at = line.indexOf(u"RX:  ");
            if (at < 0)
                continue;
            hex = hex.mid(at + 5);
        }
        std::vector<uint8_t> buffer(size_t(hex.size()) / 2 + 1);
        buffer.resize(HexTextToBytes(hex.toLatin1().toStdString(), buffer));
        bytes.append(buffer.begin(), buffer.end());
    }
    return bytes;
}

struct Result
{
    uint64_t sent = 0;
    uint64_t captured = 0;
    uint64_t shown = 0;
    bool captureExact = false;
    bool shownExact = false;
    double cpuPercent = 0;
    double stallMs = 0;
    double rssStart = 0;
    double rssEnd = 0;
    double latencyMedianMs = 0;
    double rateKBs = 0;
    double firstMbSeconds = 0;
    double lastMbSeconds = 0;
};

Result run(ViewMode display, uint64_t rate, uint64_t total)
{
    TempDir dir;
    const fs::path map = dir.path() / "ports";
    const fs::path capture = dir.path() / "capture.txt";
    Simulator device(map, rate, total);
    pcomm::SetBackend(std::make_shared<pcomm::PosixBackend>(map));

    // What the window remembers stays in this run's folder.
    qputenv("XDG_CONFIG_HOME", dir.path().c_str());
    QuietDialogs dialogs;
    auto form = std::make_unique<TfrmMain>(dialogs);
    form->show();
    form->ckbHexShow->setChecked(display != ViewMode::Text);
    form->chbViewFlag->setChecked(display == ViewMode::Numbered);
    form->FileEdit->setText(QString::fromStdString(capture.string()));
    form->chbSaveToFile->setChecked(true);
    form->btnOpen->click();
    if (!form->Port1->Opened()) {
        std::fprintf(stderr, "cannot open COM1\n");
        std::exit(1);
    }
    const bool hexCapture = display != ViewMode::Text;
    Result r;
    r.rssStart = residentMegabytes();

    // The send click opens the capture file; its byte starts the device's stream.
    form->edtSendData->setText("00");
    form->btnSend->click();
    CaptureWatch watch(capture, hexCapture ? 3 : 1);
    const Clock::time_point start = device.streamStart();
    const double cpuStart = processCpuSeconds();
    const auto wallStart = Clock::now();

    double worstLate = 0;
    QElapsedTimer tickClock;
    tickClock.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstLate = std::max(worstLate, double(tickClock.nsecsElapsed()) / 1e6 - 10.0);
        tickClock.restart();
    });
    ticker.start(10);

    // Runs the event loop until the whole stream is captured, or nothing arrived for five seconds.
    uint64_t last = 0;
    auto lastGrowth = Clock::now();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        const uint64_t now = watch.Captured();
        if (now != last) {
            last = now;
            lastGrowth = Clock::now();
        }
        if (now >= total || Clock::now() - lastGrowth > std::chrono::seconds(5))
            loop.quit();
    });
    check.start(50);
    loop.exec();
    ticker.stop();
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    r.cpuPercent = (processCpuSeconds() - cpuStart - watch.CpuSeconds()) / wall * 100.0;
    r.stallMs = worstLate;
    r.rssEnd = residentMegabytes();
    r.sent = total;

    const auto growth = watch.Growth();
    if (rate > 0) {
        // Byte k left the device at start + k / rate; one sample per pattern record.
        std::vector<double> latencies;
        uint64_t covered = 0;
        for (const auto &[when, bytes] : growth) {
            for (uint64_t k = covered; k < bytes; k += PatternRecordSize) {
                const auto sentAt = start + std::chrono::nanoseconds(uint64_t(double(k) * 1e9 / double(rate)));
                latencies.push_back(std::chrono::duration<double, std::milli>(when - sentAt).count());
            }
            covered = bytes;
        }
        if (!latencies.empty()) {
            std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
            r.latencyMedianMs = latencies[latencies.size() / 2];
        }
    } else {
        auto timeTo = [&](uint64_t bytes) {
            for (const auto &[when, have] : growth)
                if (have >= bytes)
                    return std::chrono::duration<double>(when - start).count();
            return std::chrono::duration<double>(growth.back().first - start).count();
        };
        const uint64_t mb = 1024 * 1024;
        r.firstMbSeconds = timeTo(mb);
        r.lastMbSeconds = timeTo(total) - timeTo(total - mb);
        r.rateKBs = double(total) / 1024.0 / timeTo(total);
    }

    form->chbSaveToFile->setChecked(false);
    std::ifstream in(capture, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    const std::string expected = PatternBytes(0, total);
    // Hex capture holds each chunk's hex text and a space: the same as the whole stream's.
    const std::string expectedFile = hexCapture ? BytesToHexText(std::span<const uint8_t>(
                                                      reinterpret_cast<const uint8_t *>(expected.data()), expected.size()))
            + ' '
                                                : expected;
    r.captured = hexCapture ? file.size() / 3 : file.size();
    r.captureExact = file == expectedFile;
    const std::string shown = shownBytes(form->memReceive->ReceivedText(), display);
    r.shown = shown.size();
    r.shownExact = shown == expected;
    form.reset();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int pacedSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const uint64_t unpacedMb = argc > 2 ? std::max(2, std::atoi(argv[2])) : 20;
    QApplication app(argc, argv);
    SetupApplication(app);

    for (ViewMode display : { ViewMode::Hex, ViewMode::Text, ViewMode::Numbered }) {
        const Result p = run(display, 92160, 92160ull * uint64_t(pacedSeconds));
        std::printf("paced   display=%-8s sent=%llu captured=%llu%s shown=%llu%s cpu=%.1f%% "
                    "stall_max_ms=%.1f rss_start_mb=%.1f rss_end_mb=%.1f capture_latency_median_ms=%.2f\n",
            name(display), (unsigned long long)p.sent, (unsigned long long)p.captured,
            p.captureExact ? "(exact)" : "(MISMATCH)", (unsigned long long)p.shown,
            p.shownExact ? "(exact)" : "(MISMATCH)", p.cpuPercent, p.stallMs, p.rssStart, p.rssEnd,
            p.latencyMedianMs);
        std::fflush(stdout);
        const Result u = run(display, 0, unpacedMb * 1024 * 1024);
        std::printf("unpaced display=%-8s sent=%llu captured=%llu%s shown=%llu%s cpu=%.1f%% "
                    "stall_max_ms=%.1f rss_end_mb=%.1f rate_kb_s=%.1f first_mb_s=%.2f last_mb_s=%.2f "
                    "last_to_first=%.2f\n",
            name(display), (unsigned long long)u.sent, (unsigned long long)u.captured,
            u.captureExact ? "(exact)" : "(MISMATCH)", (unsigned long long)u.shown,
            u.shownExact ? "(exact)" : "(MISMATCH)", u.cpuPercent, u.stallMs, u.rssEnd, u.rateKBs,
            u.firstMbSeconds, u.lastMbSeconds, u.lastMbSeconds / u.firstMbSeconds);
        std::fflush(stdout);
    }
}
