// Serial Desk beside two other terminals, picocom and minicom, on the same pseudo-terminal
// workloads in one run; prints one table with each figure for each program and the ratio
// ours/peer.
//
// Our window runs off screen in this process; the peers run as Debian installs them, each on a
// pseudo-terminal of its own (PeerTerminals.h), picocom with every received byte mapped to hex
// on its screen and a log file, minicom with hex display (-H) and a capture file (-C). For the
// flood and the paced stream also picocom drawn in xterm, as a user sees it on a desktop, when
// there is an X display (bench/compare.sh starts Xvfb): xterm and picocom together are the peer,
// the X server's own CPU is noted apart. Devices are pseudo-terminals: held by this process for
// the idle and latency figures, played by the device simulator (a separate process) for the
// flood and the paced stream.
//
//  1. Idle, 1 and 60 ports: wake-ups per second and CPU in % of one core, over the idle time.
//     Ours, 1 port: the window with COM1 open and capture on, once as it is and once with the
//     text cursor's blink off. Ours, 60 ports: the port library alone with 60 open TPorts in
//     this process (no window). Peers: 1 and 60 instances.
//     Wake-ups are context switches of the polling workers (ours) or of every thread of the
//     process(es); CPU is the whole process(es) but for the benchmark's own threads.
//  2. Latency: a device writes single bytes at random gaps of 3-17 ms; the time to our
//     OnReceiveData and to the capture file (ours, 1 port; 60 ports: the window's COM1 and 59
//     more TPorts, each round one byte to COM1 and one to another port in turn), and to the
//     log file (peers, 1 instance). A file is watched with inotify.
//  3. Flood: the simulator pushes a stream as fast as it is taken; rate into the capture or log
//     file, whether the file holds exactly the stream in that program's form, and (ours) the
//     largest event-loop stall (a 10 ms timer that measures its own lateness).
//  4. Paced stream at 92,160 bytes/s (921,600 bit/s): CPU, resident memory at start and end; for
//     ours also the polling workers' share of the CPU and their wake-ups. No stall meter here:
//     its timer would wake the window a hundred times a second and count as the window's CPU.
//     Each program runs 3 and 4 in a fresh process: ours is this program again, with
//     --window-stream RATE BYTES.
//  5. Ours: a device holds the line with XOFF while the window repeats a text every 10 ms; a
//     thread posts a call and a mouse click (press and release on the clear button) to the
//     window every 20-80 ms and notes how long each waits to be handled.
//
// Usage: peer_bench [--idle-seconds N] [--latency-bytes N] [--flood-mb N] [--paced-seconds N]
//                   [--click-seconds N] [--figures 12345]
// Defaults: 10 s idle, 100 bytes, 20 MiB, 60 s, 5 s, all five figures. MB means MiB (2^20 bytes)
// throughout.

#include "Application.h"
#include "BenchSupport.h"
#include "MainForm.h"
#include "Pattern.h"
#include "PeerTerminals.h"
#include "Port.h"
#include "PtyDevice.h"
#include "WindowBench.h"
#include "hex_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Options
{
    int idleSeconds = 10;
    int latencyBytes = 100;
    uint64_t floodMb = 20;
    int pacedSeconds = 60;
    int clickSeconds = 5;
    // Which of the five figures to run, as digits.
    std::string figures = "12345";
};

[[noreturn]] void usage()
{
    std::fprintf(stderr,
        "usage: peer_bench [--idle-seconds N] [--latency-bytes N] [--flood-mb N]\n"
        "                  [--paced-seconds N] [--click-seconds N] [--figures 12345]\n");
    std::exit(2);
}

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            usage();
        if (arg == "--figures") {
            o.figures = argv[++i];
            continue;
        }
        const int value = std::max(1, std::atoi(argv[++i]));
        if (arg == "--idle-seconds")
            o.idleSeconds = value;
        else if (arg == "--latency-bytes")
            o.latencyBytes = value;
        else if (arg == "--flood-mb")
            o.floodMb = uint64_t(value);
        else if (arg == "--paced-seconds")
            o.pacedSeconds = value;
        else if (arg == "--click-seconds")
            o.clickSeconds = value;
        else
            usage();
    }
    return o;
}

constexpr uint64_t PacedRate = 92160;
constexpr double MiB = 1024.0 * 1024.0;

std::string hexText(const std::string &bytes)
{
    return BytesToHexText(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
}

std::string readFile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// A peer terminal: its command line with hex display and a log, and what its log holds of the
// bytes it received.
struct Peer
{
    const char *name;
    std::vector<std::string> (*command)(const std::string &device, const std::string &log);
    // Bytes in the log per byte received.
    uint64_t logWidth;
    std::string (*logOf)(const std::string &received);
    // Sends the byte that starts the device's stream by itself, at open; otherwise it is typed.
    bool startsStream = false;
};

// picocom logs the bytes as read, before its input mapping: the hex is on its screen only.
const Peer Picocom { "picocom",
    [](const std::string &device, const std::string &log) -> std::vector<std::string> {
        return { "picocom", "--baud", "921600", "--imap",
            "spchex,tabhex,crhex,lfhex,8bithex,nrmhex", "--logfile", log, device };
    },
    1, [](const std::string &received) { return received; } };

// minicom captures what its terminal shows; with -H that is "xx " per byte, lower case, no line
// ends. -o leaves out the modem's initialisation string, which would reach the device.
const Peer Minicom { "minicom",
    [](const std::string &device, const std::string &log) -> std::vector<std::string> {
        return { "minicom", "-D", device, "-b", "921600", "-H", "-C", log, "-o" };
    },
    3,
    [](const std::string &received) {
        std::string text = hexText(received) + ' ';
        std::transform(text.begin(), text.end(), text.begin(),
            [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    } };

// picocom in an xterm of 80x24: xterm draws what picocom writes, on the X display. The byte that
// starts the stream is picocom's init string: typing into xterm would take an X event.
const Peer PicocomInXterm { "xterm+picocom",
    [](const std::string &device, const std::string &log) -> std::vector<std::string> {
        return { "xterm", "-geometry", "80x24", "-e", "picocom", "--baud", "921600", "--imap",
            "spchex,tabhex,crhex,lfhex,8bithex,nrmhex", "--initstring", "0", "--logfile", log,
            device };
    },
    1, [](const std::string &received) { return received; }, true };

const Peer *const Peers[] = { &Picocom, &Minicom };

// A process and every process it started, as far as they run now.
std::vector<pid_t> processTree(pid_t root)
{
    std::vector<pid_t> tree { root };
    for (size_t at = 0; at < tree.size(); ++at) {
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // pid (comm) state ppid ...: the command may hold spaces and parentheses.
            const size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == tree[at])
                tree.push_back(pid_t(std::stoi(name)));
        }
    }
    return tree;
}

// The X server of this display, when it is an Xvfb this user can see.
std::optional<pid_t> displayServer()
{
    const char *display = std::getenv("DISPLAY");
    if (!display)
        return std::nullopt;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator("/proc", ec)) {
        std::string comm;
        std::ifstream(entry.path() / "comm") >> comm;
        if (comm != "Xvfb")
            continue;
        std::string args;
        std::getline(std::ifstream(entry.path() / "cmdline"), args);
        std::replace(args.begin(), args.end(), '\0', ' ');
        if ((args + ' ').find(std::string(display) + ' ') != std::string::npos)
            return pid_t(std::stoi(entry.path().filename().string()));
    }
    return std::nullopt;
}

void progress(const char *what, const char *who)
{
    std::fprintf(stderr, "[%s] %s\n", who, what);
}

// The window with COM1 open on a device of this process, hex display, capture on (the send click
// of "00" opened the file).
struct Window
{
    explicit Window(const fs::path &dir, bool holdOnXoff = false)
        : capture(dir / "capture.txt")
    {
        form = OpenWindow(dialogs, ViewMode::Hex, capture, holdOnXoff);
        form->edtSendData->setText("00");
        form->btnSend->click();
        if (!form->CaptureFileOpen() || !fs::exists(capture)) {
            std::fprintf(stderr, "the capture file did not open\n");
            std::exit(1);
        }
    }

    QuietDialogs dialogs;
    fs::path capture;
    std::unique_ptr<TfrmMain> form;
};

bool notBenchThread(const std::string &name)
{
    return !IsBenchThread(name);
}

// ---- 1. Idle ----

struct Idle
{
    std::optional<double> workerWakeups;
    double wakeups = 0;
    double cpuPercent = 0;
};

// The focused receive area blinks its text cursor, as any focused text field does; without the
// blink the figures show what is left.
Idle idleWindow(const Options &o, bool cursorBlinks)
{
    TempDir dir;
    const auto devices = PinnedDevices(dir.path() / "ports", 1);
    Window window(dir.path());
    const int flashTime = QApplication::cursorFlashTime();
    if (!cursorBlinks)
        QApplication::setCursorFlashTime(0);
    PumpFor(1s);
    const UsageMeter process({ 0 }, notBenchThread);
    const UsageMeter workers({ 0 }, IsPollingWorker);
    const auto start = Clock::now();
    PumpFor(std::chrono::seconds(o.idleSeconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const Usage all = process.Used();
    QApplication::setCursorFlashTime(flashTime);
    return { double(workers.Used().wakeups) / wall, double(all.wakeups) / wall,
        all.cpuSeconds / wall * 100.0 };
}

Idle idlePorts(const Options &o, int count)
{
    TempDir dir;
    const auto devices = PinnedDevices(dir.path() / "ports", count);
    const auto ports = OpenPorts(1, count, [](TPort &sender, int32_t waiting) {
        uint8_t buf[256];
        sender.Read(buf, std::min<int32_t>(waiting, sizeof buf));
    });
    std::this_thread::sleep_for(1s);
    const UsageMeter process({ 0 }, notBenchThread);
    const UsageMeter workers({ 0 }, IsPollingWorker);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(o.idleSeconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const Usage all = process.Used();
    return { double(workers.Used().wakeups) / wall, double(all.wakeups) / wall,
        all.cpuSeconds / wall * 100.0 };
}

// Starts count instances of peer, each on a device of this process with a log of its own, and
// waits until each holds its device open.
struct PeerGroup
{
    PeerGroup(const Peer &peer, const fs::path &dir, int count)
        : terminals(dir)
    {
        std::vector<std::pair<pid_t, fs::path>> holders;
        for (int i = 0; i < count; ++i) {
            devices.push_back(std::make_unique<PtyDevice>());
            logs.push_back(dir / ("log" + std::to_string(i)));
            pids.push_back(
                terminals.Start(peer.command(devices.back()->slavePath(), logs.back().string())));
            holders.emplace_back(pids.back(), devices.back()->slavePath());
        }
        if (!WaitHoldOpen(holders, 30s)) {
            std::fprintf(stderr, "%s did not open its device\n", peer.name);
            std::exit(1);
        }
        // A moment more once the log exists, for the rest of the peer's start-up.
        if (!WaitUntil(
                [&] {
                    return std::all_of(
                        logs.begin(), logs.end(), [](const fs::path &f) { return fs::exists(f); });
                },
                10s)) {
            std::fprintf(stderr, "%s made no log file\n", peer.name);
            std::exit(1);
        }
        std::this_thread::sleep_for(300ms);
    }

    std::vector<std::unique_ptr<PtyDevice>> devices;
    std::vector<fs::path> logs;
    PeerTerminals terminals;
    std::vector<pid_t> pids;
};

Idle idlePeer(const Options &o, const Peer &peer, int count)
{
    TempDir dir;
    PeerGroup group(peer, dir.path(), count);
    std::this_thread::sleep_for(1s);
    const UsageMeter process(group.pids);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(o.idleSeconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const Usage all = process.Used();
    return { std::nullopt, double(all.wakeups) / wall, all.cpuSeconds / wall * 100.0 };
}

// ---- 2. Latency ----

struct Latency
{
    Spread receive;
    Spread file;
};

Latency latencyWindow(const Options &o, int portCount)
{
    TempDir dir;
    const auto devices = PinnedDevices(dir.path() / "ports", portCount);
    // First arrival per port in the round under way; handlers run on the polling threads.
    std::mutex lock;
    std::vector<std::optional<Clock::time_point>> arrived(static_cast<size_t>(portCount));
    Window window(dir.path());
    CaptureWatch watch(window.capture, 3);
    auto stamp = [&](int index) {
        const auto now = Clock::now();
        std::lock_guard guard(lock);
        if (!arrived[size_t(index)])
            arrived[size_t(index)] = now;
    };
    TRxCharEvent windowHandler = window.form->Port1->OnReceiveData();
    window.form->Port1->SetOnReceiveData([&, windowHandler](TPort &sender, int32_t waiting) {
        stamp(0);
        windowHandler(sender, waiting);
    });
    auto others = OpenPorts(2, portCount, [&](TPort &sender, int32_t waiting) {
        stamp(sender.PortNo() - 1);
        uint8_t buf[256];
        sender.Read(buf, std::min<int32_t>(waiting, sizeof buf));
    });
    const uint64_t before = watch.Captured();

    std::mt19937 random(42);
    std::uniform_int_distribution<int> gap(3, 17);
    std::vector<double> receive;
    std::vector<double> file;
    for (int round = 0; round < o.latencyBytes; ++round) {
        PumpFor(std::chrono::milliseconds(gap(random)));
        std::vector<int> targets { 0 };
        if (portCount > 1)
            targets.push_back(1 + round % (portCount - 1));
        {
            std::lock_guard guard(lock);
            std::fill(arrived.begin(), arrived.end(), std::nullopt);
        }
        const auto sentAt = Clock::now();
        for (int target : targets)
            devices[size_t(target)]->send("U");
        const uint64_t want = before + uint64_t(round) + 1;
        const bool done = PumpUntil(
            [&] {
                std::lock_guard guard(lock);
                return watch.ReachedAt(want)
                    && std::all_of(targets.begin(), targets.end(),
                        [&](int t) { return bool(arrived[size_t(t)]); });
            },
            5s, 1ms);
        if (!done) {
            std::fprintf(stderr, "byte %d never arrived\n", round);
            std::exit(1);
        }
        std::lock_guard guard(lock);
        for (int target : targets)
            receive.push_back(Ms(sentAt, *arrived[size_t(target)]));
        file.push_back(Ms(sentAt, *watch.ReachedAt(want)));
    }
    others.clear();
    window.form.reset();
    return { SpreadOf(receive), SpreadOf(file) };
}

Spread latencyPeer(const Options &o, const Peer &peer)
{
    TempDir dir;
    PeerGroup group(peer, dir.path(), 1);
    CaptureWatch watch(group.logs[0], peer.logWidth);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> gap(3, 17);
    std::vector<double> file;
    for (int round = 0; round < o.latencyBytes; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        const auto sentAt = Clock::now();
        group.devices[0]->send("U");
        const auto reached = watch.WaitFor(uint64_t(round) + 1, 5s);
        if (!reached) {
            std::fprintf(stderr, "%s: byte %d never reached the log\n", peer.name, round);
            std::exit(1);
        }
        file.push_back(Ms(sentAt, *reached));
    }
    return SpreadOf(file);
}

// ---- 3 and 4. Flood and paced stream ----

struct Stream
{
    uint64_t captured = 0;
    bool exact = false;
    double rateMiBs = 0;
    double cpuPercent = 0;
    std::optional<double> stallMs;
    // Ours only.
    double pollingCpuPercent = 0;
    double pollingWakeupsPerSecond = 0;
    double rssStart = 0;
    double rssEnd = 0;
    double latencyMedianMs = 0;
    // xterm+picocom: the X server's CPU meanwhile, when known.
    std::optional<double> xServerCpuPercent;
};

// Ours runs each stream in a fresh process too, as the peers do: memory and caches left by an
// earlier run would otherwise count as the window's. The child is this program with
// --window-stream; it reports one line.
constexpr std::string_view WindowStream = "--window-stream";

int windowStream(const char *rate, const char *total, const char *meterStalls)
{
    const WindowResult r = RunWindow(ViewMode::Hex, std::strtoull(rate, nullptr, 10),
        std::strtoull(total, nullptr, 10), std::string_view(meterStalls) == "1");
    std::printf("%llu %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", (unsigned long long)r.captured,
        int(r.captureExact), r.rateKBs / 1024.0, r.cpuPercent, r.stallMs, r.rssStart, r.rssEnd,
        r.latencyMedianMs, r.pollingCpuPercent, r.pollingWakeupsPerSecond);
    return 0;
}

Stream streamWindow(uint64_t rate, uint64_t total, bool meterStalls)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        std::abort();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string option(WindowStream);
    const std::string rateText = std::to_string(rate);
    const std::string totalText = std::to_string(total);
    const char *argv[] = { self.c_str(), option.c_str(), rateText.c_str(), totalText.c_str(),
        meterStalls ? "1" : "0", nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, const_cast<char **>(argv), environ)
        != 0) {
        std::perror("peer_bench");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        line.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Stream r;
    unsigned long long captured = 0;
    int exact = 0;
    double stall = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0
        || std::sscanf(line.c_str(), "%llu %d %lf %lf %lf %lf %lf %lf %lf %lf", &captured, &exact,
               &r.rateMiBs, &r.cpuPercent, &stall, &r.rssStart, &r.rssEnd, &r.latencyMedianMs,
               &r.pollingCpuPercent, &r.pollingWakeupsPerSecond)
            != 10) {
        std::fprintf(stderr, "the window's stream run failed\n");
        std::exit(1);
    }
    r.captured = captured;
    r.exact = exact != 0;
    if (stall >= 0)
        r.stallMs = stall;
    return r;
}

Stream streamPeer(const Peer &peer, uint64_t rate, uint64_t total)
{
    TempDir dir;
    const fs::path log = dir.path() / "log";
    Simulator device(dir.path() / "ports", rate, total);
    PeerTerminals terminals(dir.path());
    const pid_t pid = terminals.Start(peer.command(device.DevicePath().string(), log.string()));
    // The program that opens the device may be a child of the one started (xterm's picocom).
    const auto holds = [&] {
        const std::vector<pid_t> tree = processTree(pid);
        return std::any_of(tree.begin(), tree.end(),
            [&](pid_t p) { return HoldsOpen(p, device.DevicePath()); });
    };
    if (!WaitUntil(holds, 10s) || !WaitUntil([&] { return fs::exists(log); }, 10s)) {
        std::fprintf(stderr, "%s did not start\n", peer.name);
        std::exit(1);
    }
    std::this_thread::sleep_for(300ms);
    const std::vector<pid_t> tree = processTree(pid);
    const auto resident = [&] {
        double mb = 0;
        for (pid_t p : tree)
            mb += ResidentMegabytes(p);
        return mb;
    };
    Stream r;
    r.rssStart = resident();
    CaptureWatch watch(log, peer.logWidth);

    // A key typed in the peer goes to the device and starts its stream; typed again should the
    // peer not have read its keyboard yet.
    std::optional<Clock::time_point> start;
    for (int attempt = 0; attempt < 10 && !start; ++attempt) {
        if (!peer.startsStream)
            terminals.Type(pid, "0");
        start = device.StreamStart(1s);
    }
    if (!start) {
        std::fprintf(stderr, "%s: the device's stream did not start\n", peer.name);
        std::exit(1);
    }
    const UsageMeter usage(tree);
    const std::optional<pid_t> xServer = peer.startsStream ? displayServer() : std::nullopt;
    std::optional<UsageMeter> xUsage;
    if (xServer)
        xUsage.emplace(std::vector<pid_t> { *xServer });
    const auto wallStart = Clock::now();
    uint64_t last = 0;
    auto lastGrowth = Clock::now();
    while (true) {
        std::this_thread::sleep_for(50ms);
        const uint64_t now = watch.Captured();
        if (now != last) {
            last = now;
            lastGrowth = Clock::now();
        }
        if (now >= total || Clock::now() - lastGrowth > 5s)
            break;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    r.cpuPercent = usage.Used().cpuSeconds / wall * 100.0;
    if (xUsage)
        r.xServerCpuPercent = xUsage->Used().cpuSeconds / wall * 100.0;
    r.rssEnd = resident();

    const auto growth = watch.Growth();
    const std::string file = readFile(log);
    r.captured = file.size() / peer.logWidth;
    r.exact = file == peer.logOf(PatternBytes(0, total));
    if (rate > 0)
        r.latencyMedianMs = SpreadOf(StreamLatenciesMs(growth, *start, rate)).median;
    else
        r.rateMiBs = double(r.captured) / MiB / SecondsUntil(growth, *start, r.captured);
    return r;
}

// ---- 5. A click while the device holds the line ----

struct Click
{
    Spread call;
    Spread click;
    int calls = 0;
    int clicks = 0;
    double stallMs = 0;
    // Clicks posted; as many calls were.
    int posted = 0;
    size_t heldBytes = 0;
    size_t bytesAfterXon = 0;
};

Click clickWindow(const Options &o)
{
    std::mutex lock;
    std::vector<double> calls;
    std::vector<double> clicks;
    std::optional<Clock::time_point> clickPosted;
    TempDir dir;
    const auto devices = PinnedDevices(dir.path() / "ports", 1);
    PtyDevice &device = *devices[0];
    Window window(dir.path(), true);
    TfrmMain &form = *window.form;
    device.receive(2, 200ms);
    device.send("\x13");
    PumpFor(50ms);
    const std::string text = "repeat while the device holds the line " + std::string(64, 'x');
    form.ckbHexSend->setChecked(false);
    form.edtSendData->setText(QString::fromStdString(text));
    form.edtSleep->setText("10");
    form.chkRepeat->setChecked(true);
    PumpFor(200ms);

    // Posted from another thread, as input arrives whenever it does.
    const auto clicked = QObject::connect(form.btnClear, &QPushButton::clicked, [&] {
        const auto now = Clock::now();
        std::lock_guard guard(lock);
        if (clickPosted)
            clicks.push_back(Ms(*std::exchange(clickPosted, std::nullopt), now));
    });
    const QPointF local = QPointF(form.btnClear->rect().center());
    const QPointF global = QPointF(form.btnClear->mapToGlobal(form.btnClear->rect().center()));
    const QPointingDevice *mouse = QPointingDevice::primaryPointingDevice();
    QPushButton *button = form.btnClear;
    std::mutex stopLock;
    std::condition_variable stopped;
    bool stop = false;
    int posted = 0;
    // Sleeps ms unless told to stop; false once told.
    auto pause = [&](int ms) {
        std::unique_lock guard(stopLock);
        return !stopped.wait_for(guard, std::chrono::milliseconds(ms), [&] { return stop; });
    };
    std::thread clicker([&] {
        NameBenchThread("click");
        std::mt19937 random(7);
        std::uniform_int_distribution<int> gap(20, 80);
        while (pause(gap(random))) {
            const auto postedAt = Clock::now();
            QMetaObject::invokeMethod(
                &form,
                [&, postedAt] {
                    const auto now = Clock::now();
                    std::lock_guard guard(lock);
                    calls.push_back(Ms(postedAt, now));
                },
                Qt::QueuedConnection);
            if (!pause(gap(random)))
                break;
            {
                std::lock_guard guard(lock);
                clickPosted = Clock::now();
                ++posted;
            }
            QCoreApplication::postEvent(button,
                new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier, mouse));
            QCoreApplication::postEvent(button,
                new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                    Qt::NoButton, Qt::NoModifier, mouse));
        }
    });
    const StallMeter stalls;
    PumpFor(std::chrono::seconds(o.clickSeconds));
    Click r;
    r.stallMs = stalls.WorstMs();
    {
        std::lock_guard guard(stopLock);
        stop = true;
    }
    stopped.notify_all();
    clicker.join();
    // What was posted last is handled now.
    PumpFor(200ms);
    QObject::disconnect(clicked);

    r.heldBytes = device.receive(1 << 20, 100ms).size();
    form.chkRepeat->setChecked(false);
    device.send("\x11");
    PumpUntil([&] { return form.SendIdle(); }, 5s);
    r.bytesAfterXon = device.receive(1 << 20, 200ms).size();
    std::lock_guard guard(lock);
    r.posted = posted;
    r.calls = int(calls.size());
    r.clicks = int(clicks.size());
    r.call = SpreadOf(calls);
    r.click = SpreadOf(clicks);
    return r;
}

// ---- The table ----

struct Cell
{
    std::string text = "-";
    std::optional<double> value;
};

Cell number(double value, int decimals = 2)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return { text, value };
}

Cell word(std::string text)
{
    return { std::move(text), std::nullopt };
}

struct Row
{
    std::string figure;
    std::string unit;
    Cell ours;
    Cell picocom;
    Cell minicom;
    std::string target;
    std::optional<bool> met;
    Cell xterm; // picocom drawn in xterm: the flood and the paced stream
};

std::string ratio(const Cell &ours, const Cell &peer)
{
    if (!ours.value || !peer.value)
        return "";
    if (*peer.value == 0)
        return *ours.value == 0 ? "=" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *ours.value / *peer.value);
    return text;
}

void printTable(const std::vector<Row> &rows)
{
    std::printf("%-50s %-7s %11s %11s %11s %11s %9s %9s %9s  %s\n", "figure", "unit",
        "serialdesk", "picocom", "minicom", "xterm+pico", "ours/pico", "ours/mini", "ours/xtp",
        "target (ours)");
    for (const Row &row : rows) {
        const std::string target = row.target.empty()
            ? ""
            : row.target + (row.met ? (*row.met ? "  met" : "  MISSED") : "");
        std::printf("%-50s %-7s %11s %11s %11s %11s %9s %9s %9s  %s\n", row.figure.c_str(),
            row.unit.c_str(), row.ours.text.c_str(), row.picocom.text.c_str(),
            row.minicom.text.c_str(), row.xterm.text.c_str(), ratio(row.ours, row.picocom).c_str(),
            ratio(row.ours, row.minicom).c_str(), ratio(row.ours, row.xterm).c_str(),
            target.c_str());
    }
}

std::string loadAverage()
{
    std::string one, five, fifteen;
    std::ifstream("/proc/loadavg") >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

Cell exact(const Stream &s)
{
    return word(s.exact ? "yes" : "NO");
}

void figureIdle(const Options &o, std::vector<Row> &rows)
{
    progress("idle, 1 port", "serialdesk");
    const Idle ours1 = idleWindow(o, true);
    progress("idle, 1 port, text cursor not blinking", "serialdesk");
    const Idle still = idleWindow(o, false);
    progress("idle, 60 ports", "serialdesk");
    const Idle ours60 = idlePorts(o, 60);
    Idle peer1[2];
    Idle peer60[2];
    for (int p = 0; p < 2; ++p) {
        progress("idle, 1 instance", Peers[p]->name);
        peer1[p] = idlePeer(o, *Peers[p], 1);
        progress("idle, 60 instances", Peers[p]->name);
        peer60[p] = idlePeer(o, *Peers[p], 60);
    }
    auto add = [&](const std::string &label, const Idle &ours, const Idle *peers) {
        const std::string what = "1 idle " + label;
        if (ours.workerWakeups)
            rows.push_back({ what + ": polling-worker wake-ups", "1/s",
                number(*ours.workerWakeups, 1), {}, {}, "<= 1", *ours.workerWakeups <= 1.0 });
        rows.push_back({ what + ": process wake-ups", "1/s", number(ours.wakeups, 1),
            number(peers[0].wakeups, 1), number(peers[1].wakeups, 1), "", std::nullopt });
        rows.push_back(
            { what + ": CPU", "% core", number(ours.cpuPercent, 3), number(peers[0].cpuPercent, 3),
                number(peers[1].cpuPercent, 3), "<= 0.1", ours.cpuPercent <= 0.1 });
    };
    add("1 port", ours1, peer1);
    add("1 port, no cursor blink", { std::nullopt, still.wakeups, still.cpuPercent }, peer1);
    add("60 ports", ours60, peer60);
}

void figureLatency(const Options &o, std::vector<Row> &rows)
{
    progress("latency, 1 port", "serialdesk");
    const Latency lat1 = latencyWindow(o, 1);
    progress("latency, 60 ports", "serialdesk");
    const Latency lat60 = latencyWindow(o, 60);
    Spread peerLat[2];
    for (int p = 0; p < 2; ++p) {
        progress("latency", Peers[p]->name);
        peerLat[p] = latencyPeer(o, *Peers[p]);
    }
    for (const auto &[label, lat] :
        { std::pair { "1 port", lat1 }, std::pair { "60 ports", lat60 } }) {
        const std::string what = std::string("2 byte -> OnReceiveData, ") + label;
        rows.push_back({ what + ", median", "ms", number(lat.receive.median), {}, {}, "<= 0.5",
            lat.receive.median <= 0.5 });
        rows.push_back(
            { what + ", worst", "ms", number(lat.receive.worst), {}, {}, "", std::nullopt });
    }
    rows.push_back({ "2 byte -> capture/log file, 1 port, median", "ms", number(lat1.file.median),
        number(peerLat[0].median), number(peerLat[1].median), "<= 1", lat1.file.median <= 1.0 });
    rows.push_back({ "2 byte -> capture/log file, 1 port, worst", "ms", number(lat1.file.worst),
        number(peerLat[0].worst), number(peerLat[1].worst), "", std::nullopt });
    rows.push_back({ "2 byte -> capture file, 60 ports, median", "ms", number(lat60.file.median),
        {}, {}, "<= 1", lat60.file.median <= 1.0 });
    rows.push_back({ "2 byte -> capture file, 60 ports, worst", "ms", number(lat60.file.worst), {},
        {}, "", std::nullopt });
}

// The peers of a stream: picocom, minicom, and picocom in xterm when there is a display.
struct PeerStreams
{
    Stream picocom;
    Stream minicom;
    std::optional<Stream> xterm;
};

PeerStreams streamPeers(const char *what, uint64_t rate, uint64_t bytes)
{
    PeerStreams r;
    progress(what, Picocom.name);
    r.picocom = streamPeer(Picocom, rate, bytes);
    progress(what, Minicom.name);
    r.minicom = streamPeer(Minicom, rate, bytes);
    if (std::getenv("DISPLAY")) {
        progress(what, PicocomInXterm.name);
        r.xterm = streamPeer(PicocomInXterm, rate, bytes);
    }
    return r;
}

// A row of a stream figure with a cell for each program.
Row streamRow(const std::string &figure, const std::string &unit, const Stream &ours,
    const PeerStreams &peers, const std::function<Cell(const Stream &)> &cell)
{
    Row row { figure, unit, cell(ours), cell(peers.picocom), cell(peers.minicom) };
    row.xterm = peers.xterm ? cell(*peers.xterm) : word("-");
    return row;
}

void xServerNote(const char *figure, const PeerStreams &peers, std::vector<std::string> &notes)
{
    if (!peers.xterm)
        notes.push_back(std::string(figure) + ": no X display, so no picocom in xterm.");
    else if (peers.xterm->xServerCpuPercent)
        notes.push_back(std::string(figure) + ": besides xterm+picocom, the X server (Xvfb) drew "
            + "their text with " + number(*peers.xterm->xServerCpuPercent).text + " % of a core.");
}

void figureFlood(const Options &o, std::vector<Row> &rows, std::vector<std::string> &notes)
{
    const uint64_t bytes = o.floodMb * 1024 * 1024;
    progress("flood", "serialdesk");
    const Stream ours = streamWindow(0, bytes, true);
    const PeerStreams peers = streamPeers("flood", 0, bytes);
    const std::string what = "3 flood " + std::to_string(o.floodMb) + " MiB, hex: ";
    Row rate = streamRow(
        what + "rate", "MiB/s", ours, peers, [](const Stream &s) { return number(s.rateMiBs); });
    rate.target = ">= picocom";
    rate.met = ours.rateMiBs >= peers.picocom.rateMiBs;
    rows.push_back(rate);
    Row file = streamRow(what + "file byte-exact", "", ours, peers, exact);
    file.target = "yes";
    file.met = ours.exact;
    rows.push_back(file);
    rows.push_back(streamRow(what + "received into file", "MiB", ours, peers,
        [](const Stream &s) { return number(double(s.captured) / MiB); }));
    rows.push_back({ what + "largest stall", "ms", number(*ours.stallMs, 1), word("n/a"),
        word("n/a"), "< 16", *ours.stallMs < 16.0, word("n/a") });
    xServerNote("3", peers, notes);
}

void figurePaced(const Options &o, std::vector<Row> &rows, std::vector<std::string> &notes)
{
    const uint64_t bytes = PacedRate * uint64_t(o.pacedSeconds);
    progress("paced stream", "serialdesk");
    const Stream ours = streamWindow(PacedRate, bytes, false);
    const PeerStreams peers = streamPeers("paced stream", PacedRate, bytes);
    const std::string what = "4 paced " + std::to_string(o.pacedSeconds) + " s, 921.6 kbit/s: ";
    Row cpu = streamRow(
        what + "CPU", "% core", ours, peers, [](const Stream &s) { return number(s.cpuPercent); });
    cpu.target = "<= xtp/2, <= 1.5 pico";
    cpu.met = ours.cpuPercent <= 1.5 * peers.picocom.cpuPercent
        && (!peers.xterm || ours.cpuPercent <= peers.xterm->cpuPercent / 2);
    rows.push_back(cpu);
    rows.push_back({ what + "polling CPU", "% core", number(ours.pollingCpuPercent), word("n/a"),
        word("n/a"), "", std::nullopt, word("n/a") });
    rows.push_back({ what + "polling wake-ups", "1/s", number(ours.pollingWakeupsPerSecond, 0),
        word("n/a"), word("n/a"), "", std::nullopt, word("n/a") });
    rows.push_back(streamRow(what + "RSS at start", "MiB", ours, peers,
        [](const Stream &s) { return number(s.rssStart, 1); }));
    rows.push_back(streamRow(what + "RSS at end", "MiB", ours, peers,
        [](const Stream &s) { return number(s.rssEnd, 1); }));
    Row file = streamRow(what + "file byte-exact", "", ours, peers, exact);
    file.target = "yes";
    file.met = ours.exact;
    rows.push_back(file);
    rows.push_back(streamRow(what + "byte -> file, median", "ms", ours, peers,
        [](const Stream &s) { return number(s.latencyMedianMs); }));
    xServerNote("4", peers, notes);
}

void figureClick(const Options &o, std::vector<Row> &rows, std::vector<std::string> &notes)
{
    progress("click while the device holds the line", "serialdesk");
    const Click click = clickWindow(o);
    rows.push_back({ "5 held line: posted call handled, median", "ms", number(click.call.median),
        word("n/a"), word("n/a"), "", std::nullopt });
    rows.push_back({ "5 held line: posted call handled, worst", "ms", number(click.call.worst),
        word("n/a"), word("n/a"), "<= 50", click.calls > 0 && click.call.worst <= 50.0 });
    rows.push_back({ "5 held line: posted click handled, median", "ms", number(click.click.median),
        word("n/a"), word("n/a"), "", std::nullopt });
    rows.push_back({ "5 held line: posted click handled, worst", "ms", number(click.click.worst),
        word("n/a"), word("n/a"), "<= 50", click.clicks > 0 && click.click.worst <= 50.0 });
    rows.push_back({ "5 held line: largest stall", "ms", number(click.stallMs, 1), word("n/a"),
        word("n/a"), "", std::nullopt });
    char note[256];
    std::snprintf(note, sizeof note,
        "5: %d calls and %d clicks posted, %d and %d handled; the device got %zu bytes while it "
        "held the line, %zu after XON.",
        click.posted, click.posted, click.calls, click.clicks, click.heldBytes,
        click.bytesAfterXon);
    notes.push_back(note);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetupApplication(app);
    if (argc == 5 && argv[1] == WindowStream)
        return windowStream(argv[2], argv[3], argv[4]);
    const Options o = parse(argc, argv);
    const std::string loadAtStart = loadAverage();
    std::vector<Row> rows;
    std::vector<std::string> notes;
    if (o.figures.find('1') != std::string::npos)
        figureIdle(o, rows);
    if (o.figures.find('2') != std::string::npos)
        figureLatency(o, rows);
    if (o.figures.find('3') != std::string::npos)
        figureFlood(o, rows, notes);
    if (o.figures.find('4') != std::string::npos)
        figurePaced(o, rows, notes);
    if (o.figures.find('5') != std::string::npos)
        figureClick(o, rows, notes);

    std::printf(
        "Serial Desk beside picocom and minicom: same pseudo-terminal workloads, one run\n");
    std::printf("figures %s: idle %d s, %d latency bytes, flood %llu MiB, paced %d s, clicks %d s\n"
                "load average at start %s, at end %s (2 cores, shared with other work)\n\n",
        o.figures.c_str(), o.idleSeconds, o.latencyBytes, (unsigned long long)o.floodMb,
        o.pacedSeconds, o.clickSeconds, loadAtStart.c_str(), loadAverage().c_str());
    printTable(rows);
    std::printf("\n");
    for (const std::string &note : notes)
        std::printf("%s\n", note.c_str());
    std::printf(
        "Files: ours holds hex text (\"XX \" per byte, upper case); picocom's log holds the "
        "raw bytes (its hex\nis on its screen only); minicom's capture holds its screen "
        "text (\"xx \" per byte, lower case).\nEach is checked against the stream in its "
        "own form.\n");
    return 0;
}
