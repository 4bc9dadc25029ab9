// Plotting what arrives, and which widget to plot it with: the real main window, off screen,
// against the device simulator (a separate process, plot mode) sending lines of 8 numbers at
// 1,000 lines a second, with plain-text display and capture on, as a user watching a sensor would
// have them. The lines reach the plot through the main window's plot feed; the plot shows the last
// 10,000 samples of each series and is redrawn 25 times a second while lines come in, at the
// plot window's own pace (TPlotPacer).
//
// Each round measures, one after another:
//   none         the main window alone, nothing plotted: the baseline;
//   qcustomplot  the feed drawn by QCustomPlot (the plot window's own curve widget);
//   qtcharts     the feed drawn by Qt Charts (QChartView, 8 QLineSeries whose points are replaced
//                at each redraw: its fast path without OpenGL); only when built with Qt Charts;
//   window       the plot window itself, opened with the main window's button.
// Each run streams for a warm-up of 11 s (the plot fills to 10,000 samples) and then measures for
// the seconds asked: the process's CPU time (/proc, without the benchmark's own threads) in % of
// one core, the plot's part (the run's CPU less the median of the baseline's), the largest stall
// of the event loop (a 10 ms timer that measures its own lateness), redraws and paints of the
// curves a second, and the samples taken against the lines sent meanwhile. The machine may be
// shared: CPU time, not wall time, is what counts, and the rounds repeat every candidate so that
// noise shows.
//
// Usage: plot_bench [measure-seconds=20] [rounds=3]

#include "Application.h"
#include "BenchSupport.h"
#include "MainForm.h"
#include "PCommRouter.h"
#include "Pattern.h"
#include "PlotFeed.h"
#include "PlotPacer.h"
#include "PlotView.h"
#include "PlotWindow.h"
#include "WindowBench.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>

#ifdef SERIALDESK_BENCH_QTCHARTS
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kLinesPerSecond = 1000;
constexpr int kShown = 10000;
constexpr auto kWarmUp = 11s;
// The size of the curves in the plot window at its first size.
constexpr QSize kPlotSize(700, 340);

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QObject *widget) { widget->installEventFilter(this); }
    long paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

#ifdef SERIALDESK_BENCH_QTCHARTS
class ChartsPlot : public QChartView
{
public:
    ChartsPlot()
    {
        chart()->legend()->hide();
        chart()->addAxis(x_, Qt::AlignBottom);
        chart()->addAxis(y_, Qt::AlignLeft);
    }

    void Draw(const TSampleStore &samples)
    {
        while (int(series_.size()) < samples.SeriesCount()) {
            auto *series = new QLineSeries;
            series->setPen(QPen(TPlotView::SeriesColor(int(series_.size())), 1));
            chart()->addSeries(series);
            series->attachAxis(x_);
            series->attachAxis(y_);
            series_.push_back(series);
        }
        double lower = INFINITY;
        double upper = -INFINITY;
        QList<QPointF> points;
        for (int s = 0; s < samples.SeriesCount(); ++s) {
            points.clear();
            points.reserve(samples.Size());
            for (uint64_t i = samples.FirstIndex(); i < samples.EndIndex(); ++i) {
                const double v = samples.Value(s, i);
                if (std::isnan(v))
                    continue;
                points.append(QPointF(double(i), v));
                lower = std::min(lower, v);
                upper = std::max(upper, v);
            }
            series_[size_t(s)]->replace(points);
        }
        x_->setRange(double(samples.FirstIndex()),
            double(samples.FirstIndex() + uint64_t(samples.Capacity()) - 1));
        if (lower <= upper) {
            const double margin = upper > lower ? (upper - lower) * 0.05 : 0.5;
            y_->setRange(lower - margin, upper + margin);
        }
    }

private:
    QValueAxis *x_ = new QValueAxis;
    QValueAxis *y_ = new QValueAxis;
    std::vector<QLineSeries *> series_;
};
#endif

const char *const kCandidates[] = { "none", "qcustomplot",
#ifdef SERIALDESK_BENCH_QTCHARTS
    "qtcharts",
#endif
    "window" };

struct Result
{
    double cpuPercent = 0;
    double stallMs = 0;
    double drawsPerSecond = 0;
    double paintsPerSecond = 0;
    uint64_t lines = 0; // sent while measuring
    uint64_t samples = 0; // taken meanwhile
    int shown = 0; // held when measuring began
};

Result runOnce(const std::string &candidate, int seconds)
{
    TempDir dir;
    const auto map = dir.path() / "ports";
    const auto capture = dir.path() / "capture.txt";
    const auto total
        = std::chrono::duration_cast<std::chrono::seconds>(kWarmUp).count() + seconds + 5;
    Simulator device(map, kLinesPerSecond * PlotRecordSize,
        uint64_t(total) * kLinesPerSecond * PlotRecordSize, "plot");
    pcomm::SetBackend(std::make_shared<pcomm::RoutingBackend>(map));
    qputenv("XDG_CONFIG_HOME", dir.path().c_str());
    QuietDialogs dialogs;
    std::unique_ptr<TfrmMain> form = OpenWindow(dialogs, ViewMode::Text, capture);
    TPlotFeed &feed = form->PlotFeed();
    feed.SetSettings({ .samples = kShown });

    std::unique_ptr<QWidget> own;
    std::unique_ptr<TPlotPacer> pacer;
    QObject *painted = nullptr;
    if (candidate == "qcustomplot") {
        auto *view = new TPlotView;
        own.reset(view);
        painted = view;
        pacer = std::make_unique<TPlotPacer>(
            feed, TPlotWindow::RedrawMs, [view, &feed] { view->Draw(feed.Samples()); });
    }
#ifdef SERIALDESK_BENCH_QTCHARTS
    if (candidate == "qtcharts") {
        auto *view = new ChartsPlot;
        own.reset(view);
        painted = view->viewport();
        pacer = std::make_unique<TPlotPacer>(
            feed, TPlotWindow::RedrawMs, [view, &feed] { view->Draw(feed.Samples()); });
    }
#endif
    if (own) {
        own->resize(kPlotSize);
        own->show();
        feed.SetCollecting(true);
    }
    if (candidate == "window") {
        form->btnPlot->click();
        painted = form->PlotWindow()->plot;
    }
    std::unique_ptr<PaintCounter> paints;
    if (painted)
        paints = std::make_unique<PaintCounter>(painted);

    // The send click opens the capture file; its byte starts the device's stream.
    form->edtSendData->setText("00");
    form->btnSend->click();
    if (!device.StreamStart(10s)) {
        std::fprintf(stderr, "devsim did not stream\n");
        std::exit(1);
    }
    PumpFor(kWarmUp);

    Result r;
    r.shown = feed.Samples().Size();
    const uint64_t samplesBefore = feed.Samples().EndIndex();
    const auto redraws = [&]() -> long {
        if (pacer)
            return pacer->Draws();
        return form->PlotWindow() ? form->PlotWindow()->Redraws() : 0;
    };
    const long drawsBefore = redraws();
    const long paintsBefore = paints ? paints->paints : 0;
    const UsageMeter usage({ 0 }, [](const std::string &name) { return !IsBenchThread(name); });
    const StallMeter stalls;
    const auto start = Clock::now();
    PumpFor(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    r.cpuPercent = usage.Used().cpuSeconds / wall * 100.0;
    r.stallMs = stalls.WorstMs();
    r.lines = uint64_t(wall * kLinesPerSecond);
    r.samples = feed.Samples().EndIndex() - samplesBefore;
    r.drawsPerSecond = double(redraws() - drawsBefore) / wall;
    if (paints)
        r.paintsPerSecond = double(paints->paints - paintsBefore) / wall;
    pacer.reset();
    own.reset();
    form.reset();
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QApplication app(argc, argv);
    SetupApplication(app);

    std::printf("8 series, %d lines/s, %d samples shown, redrawn every %d ms while lines come; "
                "measured %d s after a %lld s warm-up; %d rounds\n",
        kLinesPerSecond, kShown, TPlotWindow::RedrawMs, seconds,
        (long long)std::chrono::duration_cast<std::chrono::seconds>(kWarmUp).count(), rounds);
    std::map<std::string, std::vector<Result>> results;
    for (int round = 1; round <= rounds; ++round) {
        for (const char *candidate : kCandidates) {
            const Result r = runOnce(candidate, seconds);
            results[candidate].push_back(r);
            std::printf("round %d %-12s cpu=%.1f%% stall_max_ms=%.1f redraws_s=%.1f paints_s=%.1f "
                        "shown=%d samples=%llu/%llu\n",
                round, candidate, r.cpuPercent, r.stallMs, r.drawsPerSecond, r.paintsPerSecond,
                r.shown, (unsigned long long)r.samples, (unsigned long long)r.lines);
            std::fflush(stdout);
        }
    }

    std::vector<double> base;
    for (const Result &r : results["none"])
        base.push_back(r.cpuPercent);
    const double baseline = median(base);
    std::printf("\n%-12s %10s %10s %10s %12s %12s\n", "candidate", "cpu_med_%", "plot_med_%",
        "plot_max_%", "stall_med_ms", "stall_max_ms");
    for (const char *candidate : kCandidates) {
        std::vector<double> cpu;
        std::vector<double> stall;
        for (const Result &r : results[candidate]) {
            cpu.push_back(r.cpuPercent);
            stall.push_back(r.stallMs);
        }
        std::printf("%-12s %10.1f %10.1f %10.1f %12.1f %12.1f\n", candidate, median(cpu),
            median(cpu) - baseline, *std::max_element(cpu.begin(), cpu.end()) - baseline,
            median(stall), *std::max_element(stall.begin(), stall.end()));
    }
}
