#include "WindowBench.h"

#include "BenchSupport.h"
#include "MainForm.h"
#include "OptionRow.h"
#include "PCommRouter.h"
#include "Pattern.h"
#include "PtyDevice.h"
#include "ReceiveView.h"
#include "hex_text.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <utility>

namespace fs = std::filesystem;

void QuietDialogs::Message(QWidget *, const QString &title, const QString &text, Icon)
{
    std::fprintf(stderr, "message: [%s] %s\n", qPrintable(title), qPrintable(text));
}

StallMeter::StallMeter()
{
    clock_.start();
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
        worstLate_ = std::max(worstLate_, double(clock_.nsecsElapsed()) / 1e6 - 10.0);
        clock_.restart();
    });
    ticker_.start(10);
}

bool PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds limit,
    std::chrono::milliseconds check)
{
    if (done())
        return true;
    bool met = false;
    QEventLoop loop;
    QTimer checker;
    checker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&checker, &QTimer::timeout, [&] {
        if (done()) {
            met = true;
            loop.quit();
        }
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    checker.start(check);
    loop.exec();
    return met;
}

void PumpFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

const char *ViewModeName(ViewMode mode)
{
    return mode == ViewMode::Hex ? "hex" : mode == ViewMode::Text ? "text" : "numbered";
}

namespace {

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

} // namespace

std::unique_ptr<TfrmMain> OpenWindow(
    TDialogs &dialogs, ViewMode display, const fs::path &capture, bool holdOnXoff, int framePauseMs)
{
    auto form = std::make_unique<TfrmMain>(dialogs);
    form->show();
    form->Port1->SetOnOffOutFlowControl(holdOnXoff);
    if (framePauseMs > 0) {
        form->pnlExtras->speFramePause->setValue(framePauseMs);
        form->pnlExtras->chbFrames->setChecked(true);
    }
    form->ckbHexShow->setChecked(display != ViewMode::Text);
    form->chbViewFlag->setChecked(display == ViewMode::Numbered);
    form->FileEdit->setText(QString::fromStdString(capture.string()));
    form->chbSaveToFile->setChecked(true);
    form->btnOpen->click();
    if (!form->Port1->Opened()) {
        std::fprintf(stderr, "cannot open COM1\n");
        std::exit(1);
    }
    return form;
}

WindowResult RunWindow(
    ViewMode display, uint64_t rate, uint64_t total, bool meterStalls, int framePauseMs)
{
    TempDir dir;
    const fs::path map = dir.path() / "ports";
    const fs::path capture = dir.path() / "capture.txt";
    Simulator device(map, rate, total);
    pcomm::SetBackend(std::make_shared<pcomm::RoutingBackend>(map));

    // What the window remembers stays in this run's folder.
    qputenv("XDG_CONFIG_HOME", dir.path().c_str());
    QuietDialogs dialogs;
    std::unique_ptr<TfrmMain> form = OpenWindow(dialogs, display, capture, false, framePauseMs);
    const bool hexCapture = display != ViewMode::Text;
    WindowResult r;
    r.rssStart = ResidentMegabytes();

    // The send click opens the capture file; its byte starts the device's stream.
    form->edtSendData->setText("00");
    form->btnSend->click();
    CaptureWatch watch(capture, hexCapture ? 3 : 1);
    const auto streamStart = device.StreamStart(std::chrono::seconds(10));
    if (!streamStart) {
        std::fprintf(stderr, "devsim did not stream\n");
        std::exit(1);
    }
    const Clock::time_point start = *streamStart;
    const UsageMeter usage({ 0 }, [](const std::string &name) { return !IsBenchThread(name); });
    const UsageMeter polling({ 0 }, IsPollingWorker);
    const auto wallStart = Clock::now();
    std::optional<StallMeter> stalls;
    if (meterStalls)
        stalls.emplace();

    // Runs the event loop until the whole stream is captured, or nothing arrived for five seconds.
    uint64_t last = 0;
    auto lastGrowth = Clock::now();
    PumpUntil(
        [&] {
            const uint64_t now = watch.Captured();
            double &halfMax = now < total / 2 ? r.rssFirstHalfMax : r.rssSecondHalfMax;
            halfMax = std::max(halfMax, ResidentMegabytes());
            if (now != last) {
                last = now;
                lastGrowth = Clock::now();
            }
            return now >= total || Clock::now() - lastGrowth > std::chrono::seconds(5);
        },
        // Seldom: the check is the benchmark's work on the window's thread.
        std::chrono::hours(24), std::chrono::milliseconds(100));
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    r.cpuPercent = usage.Used().cpuSeconds / wall * 100.0;
    const Usage workers = polling.Used();
    r.pollingCpuPercent = workers.cpuSeconds / wall * 100.0;
    r.pollingWakeupsPerSecond = double(workers.wakeups) / wall;
    r.stallMs = stalls ? stalls->WorstMs() : -1;
    r.rssEnd = ResidentMegabytes();
    r.sent = total;

    const auto growth = watch.Growth();
    if (rate > 0) {
        r.latencyMedianMs = SpreadOf(StreamLatenciesMs(growth, start, rate)).median;
    } else {
        r.spanMb = total >= 40 * 1024 * 1024 ? 10 : 1;
        const uint64_t span = r.spanMb * 1024 * 1024;
        r.firstMbSeconds = SecondsUntil(growth, start, span);
        r.lastMbSeconds
            = SecondsUntil(growth, start, total) - SecondsUntil(growth, start, total - span);
        r.rateKBs = double(total) / 1024.0 / SecondsUntil(growth, start, total);
    }

    // The display may still be behind the capture file: let it catch up before reading it back.
    qsizetype shownLength = -1;
    PumpUntil(
        [&] {
            return std::exchange(shownLength, form->memReceive->ReceivedText().size())
                == shownLength;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(250));

    form->chbSaveToFile->setChecked(false);
    std::ifstream in(capture, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    const std::string expected = PatternBytes(0, total);
    // Hex capture holds each chunk's hex text and a space: the same as the whole stream's.
    const std::string expectedFile = hexCapture
        ? BytesToHexText(std::span<const uint8_t>(
              reinterpret_cast<const uint8_t *>(expected.data()), expected.size()))
            + ' '
        : expected;
    r.captured = hexCapture ? file.size() / 3 : file.size();
    r.captureExact = file == expectedFile;
    const std::string shown = shownBytes(form->memReceive->ReceivedText(), display);
    r.shown = shown.size();
    // The area keeps the newest text within its scroll-back: what it shows must be the stream's
    // end, byte for byte.
    r.shownExact = !shown.empty() && std::string_view(expected).ends_with(shown);
    form.reset();
    return r;
}
