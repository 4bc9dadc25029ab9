// The receive area on its own, off screen, at the size it has in the window.
//
// Prints three tables:
//   memory: resident memory while a long hex stream and long numbered lines are fed;
//   operations: the cost of each call the window makes (mean CPU time, and the longest in wall
//     time), with the area holding 1 MB of text (1,048,576 characters) and holding text at its
//     scroll-back limit, filled with streamed hex and with numbered lines, and the ratio of the
//     two. Appends are flushed every 40 calls, as a
//     40 ms batch would be at 1 MB/s, so their mean includes the share of the flush (laying out,
//     dropping the oldest at the limit) and their max is the call that flushed;
//   feeds: the sustained append rate (characters per second, wall and CPU) for a hex stream,
//     plain-text lines of 60 to 200 characters and numbered lines of short chunks, fed as fast as
//     it can and, for hex, at 1 MB/s of received bytes, with the event loop running and painting;
//     the longest event the loop handled other than the feeder's turns (a flush turn, a paint), in
//     wall and CPU time, and the longest wait of input (a socket another thread writes to).
// The first line gives what touching fresh memory costs on this machine, which the compaction
// Qt does after dropping text pays for.
//
// Usage: receive_area_bench [feed-seconds=5] [memory-feed-in-limits=10]

#include "Application.h"
#include "ReceiveArea.h"
#include "hex_text.h"

#include <QApplication>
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

// VmRSS of /proc/self/status, in MB.
double residentMb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

enum class Kind { Hex, Text, Numbered };

const char *name(Kind kind)
{
    return kind == Kind::Hex ? "hex" : kind == Kind::Text ? "text" : "numbered";
}

// Received data handed to the area the way the window hands it over, made up in advance so that
// feeding costs next to nothing beside the area's own work.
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
            std::vector<uint8_t> bytes(kind == Kind::Hex ? 1024 : 4 + random() % 29);
            for (auto &b : bytes)
                b = uint8_t(random() % 0x0D ? random() : 0x0E);
            if (kind == Kind::Hex && i % 50 == 49)
                bytes.back() = 0x0D;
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
    qsizetype Next(TReceiveArea &area)
    {
        const size_t at = next_++ % chunks_.size();
        switch (kind_) {
        case Kind::Hex:
            if (area.IsBlank())
                area.ReplaceText(chunks_[at]);
            else
                area.AppendReceiveText(chunks_[at]);
            if (endsWithCR_[at])
                area.AppendReceiveText(u"\r\n");
            return chunks_[at].size() + (endsWithCR_[at] ? 2 : 0);
        case Kind::Text: {
            // Read in chunks of 1024.
            const QStringView chunk = QStringView(text_).mid(textAt_, 1024);
            textAt_ = (textAt_ + chunk.size()) % text_.size();
            area.AppendReceiveText(chunk);
            if (area.EndsWithCarriageReturn())
                area.CompleteLineBreak();
            return chunk.size();
        }
        case Kind::Numbered: {
            const QString line = NumberedLine(int32_t(next_), chunks_[at]);
            area.AddLine(line);
            return line.size() + 1;
        }
        }
        return 0;
    }

private:
    Kind kind_;
    std::vector<QString> chunks_;
    std::vector<bool> endsWithCR_;
    QString text_;
    qsizetype textAt_ = 0;
    size_t next_ = 0;
};

// A fresh area as the window shows it.
std::unique_ptr<TReceiveArea> newArea()
{
    auto area = std::make_unique<TReceiveArea>();
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->resize(512, 205);
    area->show();
    QCoreApplication::processEvents();
    return area;
}

qsizetype limitChars(const TReceiveArea &area)
{
    return qsizetype(area.ScrollbackLimit()) * TReceiveArea::kScrollbackColumns;
}

qsizetype held(TReceiveArea &area)
{
    return area.document()->characterCount();
}

// Feeds until the area holds chars characters or that many were fed.
void fill(TReceiveArea &area, Feed &feed, qsizetype chars)
{
    for (qsizetype fed = 0; held(area) < chars && fed < chars;) {
        for (const qsizetype batch = fed + 256 * 1024; fed < batch;)
            fed += feed.Next(area);
        area.Flush();
    }
    QCoreApplication::processEvents();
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

// A key the user presses in the area.
void press(TReceiveArea &area, Qt::Key key, const QString &text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&area, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&area, &up);
}

void moveCursorTo(TReceiveArea &area, int position)
{
    QTextCursor cursor = area.textCursor();
    cursor.setPosition(position);
    area.setTextCursor(cursor);
}

// Appends between two flushes in the operations table.
constexpr int kBatch = 40;

// Appends of one kind, flushed every kBatch calls.
Cost appendBatched(TReceiveArea &area, Kind kind, int reps)
{
    Feed feed(kind);
    int calls = 0;
    return measure(reps, [&] {
        feed.Next(area);
        if (++calls % kBatch == 0)
            area.Flush();
    });
}

struct Operation
{
    const char *name;
    std::function<Cost(TReceiveArea &, Feed &, qsizetype fillChars)> run;
};

const std::vector<Operation> &operations()
{
    static const std::vector<Operation> all = {
        { "append_hex_chunk",
            [](TReceiveArea &area, Feed &, qsizetype) {
                return appendBatched(area, Kind::Hex, 400);
            } },
        { "numbered_line",
            [](TReceiveArea &area, Feed &, qsizetype) {
                return appendBatched(area, Kind::Numbered, 2000);
            } },
        { "blank_and_ends_with_tests",
            [](TReceiveArea &area, Feed &, qsizetype) {
                volatile bool sink = false;
                return measure(1000, [&] {
                    sink = area.IsBlank() || area.EndsWithLineBreak()
                        || area.EndsWithCarriageReturn() || area.IsEmpty();
                });
            } },
        { "display_line_count",
            [](TReceiveArea &area, Feed &feed, qsizetype) {
                volatile bool sink = false;
                return measure(
                    200, [&] { sink = area.DisplayLineCount() >= area.VisibleLineCount(); },
                    [&] { feed.Next(area); });
            } },
        { "user_types_in_the_middle",
            [](TReceiveArea &area, Feed &, qsizetype) {
                return measure(
                    100,
                    [&] {
                        press(area, Qt::Key_X, "x");
                        press(area, Qt::Key_Backspace);
                    },
                    [&] { moveCursorTo(area, area.document()->characterCount() / 2); });
            } },
        { "user_types_at_the_end",
            [](TReceiveArea &area, Feed &, qsizetype) {
                return measure(
                    100,
                    [&] {
                        press(area, Qt::Key_Return, "\r");
                        press(area, Qt::Key_X, "x");
                        press(area, Qt::Key_Backspace);
                        press(area, Qt::Key_Backspace);
                    },
                    [&] { moveCursorTo(area, area.document()->characterCount() - 1); });
            } },
        { "clear",
            [](TReceiveArea &area, Feed &feed, qsizetype fillChars) {
                return measure(
                    3, [&] { area.ClearText(); }, [&] { fill(area, feed, fillChars); });
            } },
        { "clear_and_free_old_text",
            [](TReceiveArea &area, Feed &feed, qsizetype fillChars) {
                return measure(
                    3,
                    [&] {
                        area.ClearText();
                        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    },
                    [&] { fill(area, feed, fillChars); });
            } },
    };
    return all;
}

// How long writing to fresh memory takes, per 4 KiB page.
double freshPageUs()
{
    constexpr size_t kBytes = 64 * 1024 * 1024;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<char[]> memory(new char[kBytes]);
    for (size_t at = 0; at < kBytes; at += 4096)
        memory[at] = char(at);
    volatile char sink = memory[kBytes / 2];
    (void)sink;
    return double(clock.nsecsElapsed()) / 1e3 / double(kBytes / 4096);
}

void operationsTable()
{
    std::printf("\noperations (area %dx%d; per call: mean CPU microseconds, longest in wall "
                "microseconds)\n",
        512, 205);
    std::printf("%-26s %-9s %12s %12s %14s %14s %10s\n", "operation", "filled", "1MB_cpu_us",
        "1MB_max_us", "limit_cpu_us", "limit_max_us", "ratio_cpu");
    for (Kind kind : { Kind::Hex, Kind::Numbered }) {
        std::vector<Cost> at1Mb;
        std::vector<Cost> atLimit;
        qsizetype heldAtLimit = 0;
        for (bool limit : { false, true }) {
            for (const Operation &op : operations()) {
                auto area = newArea();
                Feed feed(kind);
                const qsizetype chars = limit ? 3 * limitChars(*area) / 2 : 1024 * 1024;
                fill(*area, feed, chars);
                if (limit)
                    heldAtLimit = held(*area);
                (limit ? atLimit : at1Mb).push_back(op.run(*area, feed, chars));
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
    double shownPerSecond = 0;
    double shownPerCpuSecond = 0;
    double cpuPercent = 0;
    double longestEventMs = 0;
    double longestEventCpuMs = 0;
    double inputWaitMs = 0;
};

// Feeds for the given time with the event loop running, then shows what is left; rate 0 feeds
// as fast as it can, otherwise at rate characters per second. The feeder takes turns of at most
// 5 ms, as the window's hand-over does. What reaches the document is counted as shown; text the
// area drops before showing it, because newer text would push it out of the scroll-back at once,
// is fed but not shown.
FeedResult feedFor(Kind kind, double seconds, double rate)
{
    auto area = newArea();
    Feed feed(kind);
    double shown = 0;
    QTextDocument *watched = nullptr;
    const auto watch = [&] {
        if (area->document() == watched)
            return;
        watched = area->document();
        QObject::connect(
            watched, &QTextDocument::contentsChange, [&](int, int, int added) { shown += added; });
    };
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
            fed += double(feed.Next(*area));
            watch();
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
    watch();
    area->Flush();
    QCoreApplication::processEvents();
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuStart;
    r.fedPerSecond = fed / wall;
    r.shownPerSecond = shown / wall;
    r.shownPerCpuSecond = shown / cpu;
    r.cpuPercent = cpu / wall * 100.0;
    return r;
}

void feedsTable(double seconds)
{
    std::printf("\nfeeds (%.0f s each, event loop running and painting; longest event: other than "
                "the feeder's turns)\n",
        seconds);
    std::printf("%-9s %-11s %12s %12s %15s %6s %17s %17s %15s\n", "feed", "rate", "fed_per_s",
        "shown_per_s", "shown_per_cpu_s", "cpu_%", "longest_event_ms", "longest_event_cpu",
        "input_wait_ms");
    const struct
    {
        Kind kind;
        double rate;
    } runs[] = { { Kind::Hex, 0 }, { Kind::Hex, 3.0 * 1024 * 1024 }, { Kind::Text, 0 },
        { Kind::Numbered, 0 } };
    for (const auto &run : runs) {
        const FeedResult r = feedFor(run.kind, seconds, run.rate);
        std::printf("%-9s %-11s %12.0f %12.0f %15.0f %6.1f %17.1f %17.1f %15.1f\n", name(run.kind),
            run.rate > 0 ? "1MB/s_bytes" : "flood", r.fedPerSecond, r.shownPerSecond,
            r.shownPerCpuSecond, r.cpuPercent, r.longestEventMs, r.longestEventCpuMs,
            r.inputWaitMs);
        std::fflush(stdout);
    }
}

void memoryTable(int limits)
{
    std::printf("memory (resident MB after feeding n times the area's character limit, the "
                "event loop turning)\n");
    for (Kind kind : { Kind::Hex, Kind::Numbered }) {
        auto area = newArea();
        Feed feed(kind);
        const qsizetype step = limitChars(*area);
        std::printf("%-10s start %.1f", name(kind), residentMb());
        qsizetype fed = 0;
        for (int n = 1; n <= limits; ++n) {
            while (fed < n * step) {
                for (int i = 0; i < 64; ++i)
                    fed += feed.Next(*area);
                area->Flush();
                QCoreApplication::processEvents();
            }
            std::printf("  %dx %.1f", n, residentMb());
            std::fflush(stdout);
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5.0;
    const int limits = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    TimedApplication app(argc, argv);
    SetupApplication(app);
    std::printf("machine: fresh memory %.2f us per 4 KiB page; %ld cores\n\n", freshPageUs(),
        ::sysconf(_SC_NPROCESSORS_ONLN));
    // Memory first, while the process holds nothing else.
    memoryTable(limits);
    operationsTable();
    feedsTable(seconds);
}
