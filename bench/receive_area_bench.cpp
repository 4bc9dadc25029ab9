// The receive view on its own, off screen, at the size it has in the window.
//
// Prints four tables:
//   memory: resident memory of the process with the idle view, with a full scroll-back of
//     numbered hex lines (the line bound: 100,000 lines) and of plain-text lines (the character
//     bound: 6,000,000 characters), each above the idle view's, and the largest and last while a
//     long hex stream (200 MB of text by default) goes through;
//   stalls: the largest stall of the event loop, as a timer posted every 10 ms sees it, while a
//     hex stream floods in, while the scroll-back first fills, while a full scroll-back is
//     scrolled (the bar dragged from end to end, pages, the wheel), around a resize, around
//     Ctrl+A; and how long Ctrl+C takes to copy a full scroll-back;
//   operations: the cost of each call the window makes (mean CPU time, and the longest in wall
//     time), with the view holding 1 MB of text (1,048,576 characters) and at its limit, filled
//     with streamed hex and with numbered lines, and the ratio of the two;
//   feeds: the sustained append rate (characters per second, wall and CPU) for a hex stream,
//     plain-text lines of 60 to 200 characters, numbered lines of short chunks and a stream of
//     rows of hex and text ("附加文本", through the display), fed as fast as it can and, for hex
//     and for hex with text, at 1 MB/s of received bytes, with the event loop running and painting;
//     the longest event the loop handled other than the feeder's turns, and the longest wait of
//     input (a pipe another thread writes to).
//
// Usage: receive_area_bench [feed-seconds=5] [stream-megabytes=200] [tables=msof]
// tables: any of m(emory), s(talls), o(perations), f(eeds).

#include "Application.h"
#include "BenchSupport.h"
#include "ReceiveDisplay.h"
#include "ReceiveView.h"
#include "WindowBench.h"
#include "hex_text.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

double threadCpuUs()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Times every event the loop hands out, except those of one object, in wall time and in the
// thread's CPU time (the machine may be shared: CPU time leaves out other programs' turns).
class TimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (depth_++ > 0) {
            const bool done = QApplication::notify(receiver, event);
            --depth_;
            return done;
        }
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuUs();
        const bool done = QApplication::notify(receiver, event);
        --depth_;
        if (receiver != excluded) {
            longestMs = std::max(longestMs, double(clock.nsecsElapsed()) / 1e6);
            longestCpuMs = std::max(longestCpuMs, (threadCpuUs() - cpuStart) / 1e3);
        }
        return done;
    }

    QObject *excluded = nullptr;
    double longestMs = 0;
    double longestCpuMs = 0;

private:
    int depth_ = 0;
};

TimedApplication &timedApp()
{
    return static_cast<TimedApplication &>(*QCoreApplication::instance());
}

double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds
        = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

enum class Kind { Hex, Text, Numbered, HexText };

const char *name(Kind kind)
{
    switch (kind) {
    case Kind::Hex:
        return "hex";
    case Kind::Text:
        return "text";
    case Kind::Numbered:
        return "numbered";
    case Kind::HexText:
        return "hex+text";
    }
    return "";
}

// Characters a row of hex and text takes for each of its 16 bytes, its line break included.
constexpr double kHexTextCharsPerByte = double(THexTextRows::kTextColumn + 16 + 1) / 16;

// Received data handed to the view the way the window hands it over, made up in advance so that
// feeding costs next to nothing beside the view's own work.
class Feed
{
public:
    explicit Feed(Kind kind)
        : kind_(kind)
    {
        std::mt19937 random(7);
        for (int i = 0; i < 256; ++i) {
            // Hex: reads of 1024 bytes; one in 50 ends with a carriage return. Numbered: short
            // chunks, as a device that answers in small packets gives them.
            const bool stream = kind == Kind::Hex || kind == Kind::HexText;
            std::vector<uint8_t> bytes(stream ? 1024 : 4 + random() % 29);
            for (auto &b : bytes)
                b = uint8_t(random() % 0x0D ? random() : 0x0E);
            if (stream && i % 50 == 49)
                bytes.back() = 0x0D;
            bytes_.push_back(bytes);
            QString chunk = QString::fromLatin1(BytesToHexText(bytes));
            if (kind == Kind::Hex)
                chunk += u' ';
            chunks_.push_back(chunk);
            endsWithCR_.push_back(bytes.back() == 0x0D);
        }
        // Text: lines of 60 to 200 characters ending in CR LF.
        while (kind == Kind::Text && text_.size() < 4 * 1024 * 1024) {
            const int length = 60 + int(random() % 141);
            for (int i = 0; i < length; ++i)
                text_ += QChar(char16_t(u'!' + random() % 94));
            text_ += u"\r\n";
        }
    }

    // Shows the next chunk; returns the characters it added.
    qsizetype Next(TReceiveView &view)
    {
        const size_t at = next_++ % chunks_.size();
        switch (kind_) {
        case Kind::Hex:
            if (view.IsBlank())
                view.ReplaceText(chunks_[at]);
            else
                view.AppendReceiveText(chunks_[at]);
            if (endsWithCR_[at])
                view.AppendReceiveText(u"\r\n");
            return chunks_[at].size() + (endsWithCR_[at] ? 2 : 0);
        case Kind::Text: {
            // Read in chunks of 1024.
            const QStringView chunk = QStringView(text_).mid(textAt_, 1024);
            textAt_ = (textAt_ + chunk.size()) % text_.size();
            view.AppendReceiveText(chunk);
            if (view.EndsWithCarriageReturn())
                view.CompleteLineBreak();
            return chunk.size();
        }
        case Kind::Numbered: {
            const QString line = NumberedLine(int32_t(next_), chunks_[at]);
            view.AddLine(line);
            return line.size() + 1;
        }
        case Kind::HexText: {
            if (&view != displayed_) {
                display_ = std::make_unique<TReceiveDisplay>(view);
                displayed_ = &view;
            }
            TReceiveDisplay::Options options;
            options.appendText = true;
            const qint64 before = view.Store().Size();
            display_->Show(bytes_[at], 0, options);
            return std::max<qsizetype>(view.Store().Size() - before, 0);
        }
        }
        return 0;
    }

private:
    Kind kind_;
    std::vector<std::vector<uint8_t>> bytes_;
    std::unique_ptr<TReceiveDisplay> display_;
    const TReceiveView *displayed_ = nullptr;
    std::vector<QString> chunks_;
    std::vector<bool> endsWithCR_;
    QString text_;
    qsizetype textAt_ = 0;
    size_t next_ = 0;
};

constexpr QSize kViewSize(512, 205);

// A fresh view as the window shows it.
std::unique_ptr<TReceiveView> newView()
{
    auto view = std::make_unique<TReceiveView>();
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->resize(kViewSize);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

qsizetype limitChars(const TReceiveView &view)
{
    return qsizetype(view.ScrollbackLimit()) * TReceiveView::kScrollbackColumns;
}

qsizetype held(const TReceiveView &view)
{
    return view.Store().Size();
}

// Feeds until the view holds chars characters or that many were fed, the event loop turning.
void fill(TReceiveView &view, Feed &feed, qsizetype chars)
{
    for (qsizetype fed = 0; held(view) < chars && fed < chars;) {
        for (const qsizetype batch = fed + 256 * 1024; fed < batch;)
            fed += feed.Next(view);
        QCoreApplication::processEvents();
    }
    view.Flush();
    QCoreApplication::processEvents();
}

// Feeds as the window's drain does, in turns of 8 ms with the event loop running between them,
// until fed characters went in or the view holds chars.
void stream(TReceiveView &view, Feed &feed, qsizetype fed, qsizetype chars = -1)
{
    QElapsedTimer turn;
    for (qsizetype done = 0; done < fed && (chars < 0 || held(view) < chars);) {
        turn.start();
        while (turn.elapsed() < 8 && done < fed)
            done += feed.Next(view);
        QCoreApplication::processEvents();
    }
    view.Flush();
}

// A key the user presses in the view.
void press(
    TReceiveView &view, Qt::Key key, Qt::KeyboardModifiers modifiers = {}, const QString &text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&view, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(&view, &up);
}

void press(TReceiveView &view, QKeySequence::StandardKey standard)
{
    const QKeyCombination keys = QKeySequence(standard)[0];
    press(view, keys.key(), keys.keyboardModifiers());
}

void memoryTable(qsizetype streamChars)
{
    std::printf("memory (resident MB of the process; above: less the idle view's)\n");
    // The feeds' own text is made before the idle view is measured.
    Feed numbered(Kind::Numbered);
    Feed text(Kind::Text);
    Feed hex(Kind::Hex);
    auto view = newView();
    view->Flush();
    const double idle = ResidentMegabytes();
    std::printf("%-44s %8.1f\n", "idle view", idle);
    const auto full = [&](const char *what) {
        std::printf("%-44s %8.1f  above %5.1f  (%lld lines, %lld characters, %.1f MB of blocks)\n",
            what, ResidentMegabytes(), ResidentMegabytes() - idle,
            (long long)view->Store().HeldLines(), (long long)held(*view),
            double(view->Store().BlockBytes()) / (1024 * 1024));
        std::fflush(stdout);
    };
    while (view->Store().HeldLines() < view->ScrollbackLimit())
        stream(*view, numbered, 256 * 1024);
    full("full: numbered hex lines");
    view->ClearText();
    stream(*view, text, 3 * limitChars(*view), limitChars(*view));
    full("full: plain-text lines");
    view->ClearText();
    double most = 0;
    double afterFirstFill = 0;
    for (qsizetype fed = 0; fed < streamChars; fed += 8 * 1024 * 1024) {
        stream(*view, hex, 8 * 1024 * 1024);
        most = std::max(most, ResidentMegabytes());
        if (afterFirstFill == 0 && held(*view) >= limitChars(*view))
            afterFirstFill = ResidentMegabytes();
    }
    std::printf("%-44s %8.1f  above %5.1f  (after the first fill %.1f, at the end %.1f)\n",
        qPrintable(QStringLiteral("hex stream of %1 MB: largest").arg(streamChars >> 20)), most,
        most - idle, afterFirstFill, ResidentMegabytes());
    std::fflush(stdout);
}

// The largest stall of the event loop while work runs the loop itself.
double stallOf(const std::function<void()> &work)
{
    PumpFor(std::chrono::milliseconds(30));
    const StallMeter stalls;
    work();
    // The timer's tick after the work, so that a last long turn counts.
    PumpFor(std::chrono::milliseconds(30));
    return stalls.WorstMs();
}

void stallsTable()
{
    std::printf("\nstalls (largest lateness of a 10 ms timer, ms; view %dx%d at its limit)\n",
        kViewSize.width(), kViewSize.height());
    auto print = [](const char *what, double ms) {
        std::printf("%-58s %8.1f\n", what, ms);
        std::fflush(stdout);
    };
    for (Kind kind : { Kind::Hex, Kind::Numbered }) {
        std::printf("%s:\n", name(kind));
        auto view = newView();
        Feed feed(kind);
        print("  the scroll-back's first fill, fed as the window feeds it",
            stallOf([&] { stream(*view, feed, 3 * limitChars(*view), limitChars(*view)); }));
        print("  a flood at the limit (64 MB of text)",
            stallOf([&] { stream(*view, feed, 64 * 1024 * 1024); }));
        QScrollBar *bar = view->verticalScrollBar();
        print("  the bar dragged from the end to the start, 100 steps", stallOf([&] {
            for (int step = 100; step >= 0; --step) {
                bar->setValue(bar->maximum() * step / 100);
                PumpFor(std::chrono::milliseconds(5));
            }
        }));
        print("  50 pages down, 50 wheel turns up", stallOf([&] {
            for (int i = 0; i < 50; ++i) {
                press(*view, QKeySequence::MoveToNextPage);
                PumpFor(std::chrono::milliseconds(5));
            }
            for (int i = 0; i < 50; ++i) {
                const QPointF at(10, 10);
                QWheelEvent up(at, view->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(view->viewport(), &up);
                PumpFor(std::chrono::milliseconds(5));
            }
        }));
        print("  resized to 1000x700 and back", stallOf([&] {
            view->resize(1000, 700);
            PumpFor(std::chrono::milliseconds(50));
            view->resize(kViewSize);
        }));
        print("  Ctrl+A", stallOf([&] { press(*view, QKeySequence::SelectAll); }));
        QElapsedTimer clock;
        clock.start();
        press(*view, QKeySequence::Copy);
        const double copyMs = double(clock.nsecsElapsed()) / 1e6;
        std::printf("  Ctrl+C of everything (%lld characters): %.1f ms, %lld copied\n",
            (long long)held(*view), copyMs, (long long)QGuiApplication::clipboard()->text().size());
        QGuiApplication::clipboard()->clear();
    }
}

struct Cost
{
    double meanCpuUs = 0;
    double maxWallUs = 0;
};

// Runs op reps times, with the event loop given a turn between calls (not counted): the mean
// CPU time of a call (other programs' turns on a shared machine left out) and the longest.
Cost measure(int reps, const std::function<void()> &op, const std::function<void()> &between = {})
{
    Cost cost;
    double total = 0;
    for (int i = 0; i < reps; ++i) {
        if (between)
            between();
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuUs();
        op();
        total += threadCpuUs() - cpuStart;
        cost.maxWallUs = std::max(cost.maxWallUs, double(clock.nsecsElapsed()) / 1e3);
        QCoreApplication::processEvents();
    }
    cost.meanCpuUs = total / reps;
    return cost;
}

// Appends between two frames in the operations table.
constexpr int kBatch = 40;

// Appends of one kind, brought to the screen every kBatch calls.
Cost appendBatched(TReceiveView &view, Kind kind, int reps)
{
    Feed feed(kind);
    int calls = 0;
    return measure(reps, [&] {
        feed.Next(view);
        if (++calls % kBatch == 0)
            view.Flush();
    });
}

struct Operation
{
    const char *name;
    std::function<Cost(TReceiveView &, Feed &, qsizetype fillChars)> run;
};

const std::vector<Operation> &operations()
{
    static const std::vector<Operation> all = {
        { "append_hex_chunk",
            [](TReceiveView &view, Feed &, qsizetype) {
                return appendBatched(view, Kind::Hex, 400);
            } },
        { "numbered_line",
            [](TReceiveView &view, Feed &, qsizetype) {
                return appendBatched(view, Kind::Numbered, 2000);
            } },
        { "blank_and_ends_with_tests",
            [](TReceiveView &view, Feed &, qsizetype) {
                volatile bool sink = false;
                return measure(1000, [&] {
                    sink = view.IsBlank() || view.EndsWithLineBreak()
                        || view.EndsWithCarriageReturn() || view.IsEmpty();
                });
            } },
        { "display_line_count",
            [](TReceiveView &view, Feed &feed, qsizetype) {
                volatile bool sink = false;
                return measure(
                    200, [&] { sink = view.DisplayLineCount() >= view.VisibleLineCount(); },
                    [&] { feed.Next(view); });
            } },
        { "paint_the_screen",
            [](TReceiveView &view, Feed &, qsizetype) {
                return measure(100, [&] { view.viewport()->repaint(); });
            } },
        { "user_types_in_the_middle",
            [](TReceiveView &view, Feed &, qsizetype) {
                return measure(
                    100,
                    [&] {
                        press(view, Qt::Key_X, {}, "x");
                        press(view, Qt::Key_Backspace);
                    },
                    [&] {
                        const int middle = int(view.Store().Size() / 2);
                        view.SetSelection(middle, middle);
                    });
            } },
        { "user_types_at_the_end",
            [](TReceiveView &view, Feed &, qsizetype) {
                return measure(
                    100,
                    [&] {
                        press(view, Qt::Key_Return, {}, "\r");
                        press(view, Qt::Key_X, {}, "x");
                        press(view, Qt::Key_Backspace);
                        press(view, Qt::Key_Backspace);
                    },
                    [&] {
                        const int end = int(view.Store().Size());
                        view.SetSelection(end, end);
                    });
            } },
        { "clear",
            [](TReceiveView &view, Feed &feed, qsizetype fillChars) {
                return measure(
                    3, [&] { view.ClearText(); }, [&] { fill(view, feed, fillChars); });
            } },
    };
    return all;
}

void operationsTable()
{
    std::printf("\noperations (view %dx%d; per call: mean CPU microseconds, longest in wall "
                "microseconds)\n",
        kViewSize.width(), kViewSize.height());
    std::printf("%-26s %-9s %12s %12s %14s %14s %10s\n", "operation", "filled", "1MB_cpu_us",
        "1MB_max_us", "limit_cpu_us", "limit_max_us", "ratio_cpu");
    for (Kind kind : { Kind::Hex, Kind::Numbered }) {
        std::vector<Cost> at1Mb;
        std::vector<Cost> atLimit;
        qsizetype heldAtLimit = 0;
        for (bool limit : { false, true }) {
            for (const Operation &op : operations()) {
                auto view = newView();
                Feed feed(kind);
                const qsizetype chars = limit ? 3 * limitChars(*view) / 2 : 1024 * 1024;
                fill(*view, feed, chars);
                if (limit)
                    heldAtLimit = held(*view);
                (limit ? atLimit : at1Mb).push_back(op.run(*view, feed, chars));
            }
        }
        for (size_t i = 0; i < operations().size(); ++i)
            std::printf("%-26s %-9s %12.1f %12.1f %14.1f %14.1f %10.2f\n", operations()[i].name,
                name(kind), at1Mb[i].meanCpuUs, at1Mb[i].maxWallUs, atLimit[i].meanCpuUs,
                atLimit[i].maxWallUs, atLimit[i].meanCpuUs / at1Mb[i].meanCpuUs);
        std::printf("(%s at the limit: %lld characters)\n", name(kind), (long long)heldAtLimit);
        std::fflush(stdout);
    }
}

// Input as the window gets it: another thread writes a time stamp to a pipe every 5 ms and a
// socket notifier on the GUI thread reads it; the worst delay is how long input would wait.
class InputProbe
{
public:
    InputProbe()
    {
        if (::pipe(fds_) != 0)
            std::abort();
        notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            qint64 sent = 0;
            if (::read(fds_[0], &sent, sizeof sent) == sizeof sent)
                worstMs_ = std::max(worstMs_, double(clock_.nsecsElapsed() - sent) / 1e6);
            inFlight_ = false;
        });
        clock_.start();
        writer_ = std::thread([this] {
            while (!stop_) {
                // One stamp at a time: the wait of each is what counts, not a queue of them.
                if (!inFlight_.exchange(true)) {
                    const qint64 now = clock_.nsecsElapsed();
                    (void)::write(fds_[1], &now, sizeof now);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~InputProbe()
    {
        stop_ = true;
        writer_.join();
        notifier_.reset();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    double WorstMs() const { return worstMs_; }

private:
    int fds_[2] = { -1, -1 };
    QElapsedTimer clock_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::atomic<bool> inFlight_ { false };
    std::atomic<bool> stop_ { false };
    std::thread writer_;
    double worstMs_ = 0;
};

struct FeedResult
{
    double fedPerSecond = 0;
    double cpuPercent = 0;
    double fedPerCpuSecond = 0;
    double longestEventMs = 0;
    double longestEventCpuMs = 0;
    double inputWaitMs = 0;
    int paints = 0;
};

// Counts the view's paints.
class PaintCounter final : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Feeds for the given time with the event loop running; rate 0 feeds as fast as it can,
// otherwise at rate characters per second. The feeder takes turns of at most 5 ms, as the
// window's hand-over does.
FeedResult feedFor(Kind kind, double seconds, double rate)
{
    auto view = newView();
    PaintCounter painted;
    view->viewport()->installEventFilter(&painted);
    Feed feed(kind);
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = cpuSeconds();
    double fed = 0;
    // As fast as it can: a turn posts the next, as the window's hand-over does under a flood.
    // Paced: a 1 ms timer.
    QObject feeder;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    bool feeding = true;
    std::function<void()> turn = [&] {
        QElapsedTimer clock5;
        clock5.start();
        while (clock5.elapsed() < 5) {
            if (rate > 0 && fed >= rate * double(clock.nsecsElapsed()) / 1e9)
                break;
            fed += double(feed.Next(*view));
        }
        if (rate == 0 && feeding)
            QMetaObject::invokeMethod(&feeder, turn, Qt::QueuedConnection);
    };
    if (rate > 0) {
        QObject::connect(&pace, &QTimer::timeout, &feeder, turn);
        pace.start(1);
    } else {
        QMetaObject::invokeMethod(&feeder, turn, Qt::QueuedConnection);
    }
    timedApp().excluded = rate > 0 ? static_cast<QObject *>(&pace) : &feeder;
    timedApp().longestMs = 0;
    timedApp().longestCpuMs = 0;
    FeedResult r;
    {
        InputProbe input;
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        r.inputWaitMs = input.WorstMs();
    }
    feeding = false;
    pace.stop();
    QCoreApplication::removePostedEvents(&feeder);
    timedApp().excluded = nullptr;
    r.longestEventMs = timedApp().longestMs;
    r.longestEventCpuMs = timedApp().longestCpuMs;
    view->Flush();
    QCoreApplication::processEvents();
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuStart;
    r.fedPerSecond = fed / wall;
    r.fedPerCpuSecond = fed / cpu;
    r.cpuPercent = cpu / wall * 100.0;
    r.paints = painted.paints;
    return r;
}

void feedsTable(double seconds)
{
    std::printf("\nfeeds (%.0f s each, event loop running and painting; longest event: other than "
                "the feeder's turns)\n",
        seconds);
    std::printf("%-9s %-11s %12s %15s %6s %9s %17s %17s %15s\n", "feed", "rate", "fed_per_s",
        "fed_per_cpu_s", "cpu_%", "paints/s", "longest_event_ms", "longest_event_cpu",
        "input_wait_ms");
    const struct
    {
        Kind kind;
        double rate;
    } runs[] = { { Kind::Hex, 0 }, { Kind::Hex, 3.0 * 1024 * 1024 }, { Kind::Text, 0 },
        { Kind::Numbered, 0 }, { Kind::HexText, 0 },
        { Kind::HexText, kHexTextCharsPerByte * 1024 * 1024 } };
    for (const auto &run : runs) {
        const FeedResult r = feedFor(run.kind, seconds, run.rate);
        std::printf("%-9s %-11s %12.0f %15.0f %6.1f %9.1f %17.1f %17.1f %15.1f\n", name(run.kind),
            run.rate > 0 ? "1MB/s_bytes" : "flood", r.fedPerSecond, r.fedPerCpuSecond, r.cpuPercent,
            r.paints / seconds, r.longestEventMs, r.longestEventCpuMs, r.inputWaitMs);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5.0;
    const qsizetype streamMb = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const std::string tables = argc > 3 ? argv[3] : "msof";
    TimedApplication app(argc, argv);
    SetupApplication(app);
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf(
        "%ld cores, load average at start: %s\n\n", ::sysconf(_SC_NPROCESSORS_ONLN), load.c_str());
    // Memory first, while the process holds nothing else.
    if (tables.find('m') != std::string::npos)
        memoryTable(streamMb * 1024 * 1024);
    if (tables.find('s') != std::string::npos)
        stallsTable();
    if (tables.find('o') != std::string::npos)
        operationsTable();
    if (tables.find('f') != std::string::npos)
        feedsTable(seconds);
}
