// Sending from the command list at full speed, and clicking "发送", with the largest settings file
// the program keeps: the real window, off screen, over a pseudo-terminal pinned as COM1, its send
// history and command list at their limits. A sequence of the commands with no pause between
// them is run, then send clicks 10 ms apart; for each the benchmark prints how long it took, the
// longest a click held the window, the largest event-loop stall (a 10 ms timer that measures its
// own lateness), and how often the settings file was written meanwhile and in the three seconds
// after, with the largest stall then. Then all of it again while another instance holds the
// settings file's lock, which is then let go. The target: the largest stall while sending stays
// under 16 ms, a frame.
//
// Usage: sequence_bench [commands=100] [clicks=20]

#include "Application.h"
#include "BenchSupport.h"
#include "CommandList.h"
#include "CommandPanel.h"
#include "MainForm.h"
#include "PortMap.h"
#include "Preferences.h"
#include "PtyDevice.h"
#include "SendHistory.h"
#include "WindowBench.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLockFile>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {

// Counts the times the settings file is put in place: QSettings writes a new file and renames it
// over the old one (or, the first time, links it in).
class FileWrites
{
public:
    explicit FileWrites(const QString &file)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , name_(QFileInfo(file).fileName().toStdString())
    {
        ::inotify_add_watch(
            fd_, QFileInfo(file).absolutePath().toLocal8Bit().constData(), IN_MOVED_TO | IN_CREATE);
    }
    ~FileWrites() { ::close(fd_); }
    FileWrites(const FileWrites &) = delete;
    FileWrites &operator=(const FileWrites &) = delete;

    // The writes since the last call.
    int Take()
    {
        int writes = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                writes += event->len > 0 && name_ == event->name;
                at += sizeof(inotify_event) + event->len;
            }
        return writes;
    }

private:
    int fd_;
    std::string name_;
};

// Plays the device: takes whatever the window sends, counting it.
class Device
{
public:
    Device()
        : reader_([this] {
            NameBenchThread("device");
            while (!stop_)
                received_ += dev_.receive(4096, std::chrono::milliseconds(20)).size();
        })
    {
    }
    ~Device()
    {
        stop_ = true;
        reader_.join();
    }
    const std::string &Path() const { return dev_.slavePath(); }
    uint64_t Received() const { return received_; }

private:
    PtyDevice dev_;
    std::atomic<bool> stop_ { false };
    std::atomic<uint64_t> received_ { 0 };
    std::thread reader_;
};

// The history at its largest in characters, and as many commands as asked, each a hex frame of
// its own, written where the window will read them.
uint64_t fillSettings(const QString &file, int commands)
{
    TSendHistory history;
    for (int i = 0; i < int(TSendHistory::kLimit); ++i)
        history.Add({ QString("%1 ").arg(i, 2, 10, QChar('0'))
                + QString(int(TSendHistory::kTotalChars / TSendHistory::kLimit) - 3, u'A'),
            false });
    TCommandList list;
    uint64_t bytes = 0;
    for (int i = 0; i < commands; ++i) {
        QString text = QString("%1").arg(i % 256, 2, 16, QChar('0')).toUpper();
        while (text.size() + 3 <= int(TCommandList::kTotalChars / std::max(commands, 1)) - 1)
            text += " 55";
        const TCommand command { {}, text, true };
        if (!list.Refusal(command).isEmpty())
            break;
        list.Add(command);
        bytes += uint64_t(text.size() + 1) / 3;
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    history.Save(settings);
    list.Save(settings);
    settings.sync();
    return bytes;
}

struct Figures
{
    double tookMs = 0;
    double clickMaxMs = 0;
    double stallMs = 0;
    int writesDuring = 0;
    int writesAfter = 0;
    double stallAfterMs = 0; // while the settings file is written, if it is
};

void print(const char *what, int count, const Figures &f)
{
    std::printf("%-9s sends=%d took_ms=%.0f click_max_ms=%.1f stall_max_ms=%.1f "
                "file_writes_during=%d file_writes_after=%d stall_after_max_ms=%.1f\n",
        what, count, f.tookMs, f.clickMaxMs, f.stallMs, f.writesDuring, f.writesAfter,
        f.stallAfterMs);
    std::fflush(stdout);
}

// The three seconds after: the history is written a moment after it last changed.
void after(Figures &f, FileWrites &writes)
{
    StallMeter stalls;
    PumpFor(std::chrono::seconds(3));
    f.writesAfter = writes.Take();
    f.stallAfterMs = stalls.WorstMs();
}

Figures runSequence(TfrmMain &form, const Device &device, FileWrites &writes, uint64_t bytes)
{
    Figures f;
    TCommandPanel &panel = *form.pnlCommands;
    const uint64_t before = device.Received();
    writes.Take();
    StallMeter stalls;
    QElapsedTimer took;
    took.start();
    panel.btnRunCommands->click();
    f.clickMaxMs = double(took.nsecsElapsed()) / 1e6;
    PumpUntil([&] { return !panel.SequenceRunning(); }, std::chrono::seconds(120),
        std::chrono::milliseconds(1));
    f.tookMs = double(took.nsecsElapsed()) / 1e6;
    PumpUntil([&] { return device.Received() - before >= bytes; }, std::chrono::seconds(30));
    f.stallMs = stalls.WorstMs();
    f.writesDuring = writes.Take();
    after(f, writes);
    return f;
}

Figures runClicks(TfrmMain &form, int clicks, FileWrites &writes)
{
    Figures f;
    writes.Take();
    StallMeter stalls;
    QElapsedTimer took;
    took.start();
    for (int i = 0; i < clicks; ++i) {
        // Two texts in turn: each click changes what the history holds first.
        form.edtSendData->setText(i % 2 ? "01 03 00 00 00 0A" : "55 AA");
        QElapsedTimer click;
        click.start();
        form.btnSend->click();
        f.clickMaxMs = std::max(f.clickMaxMs, double(click.nsecsElapsed()) / 1e6);
        PumpFor(std::chrono::milliseconds(10));
    }
    f.tookMs = double(took.nsecsElapsed()) / 1e6;
    f.stallMs = stalls.WorstMs();
    f.writesDuring = writes.Take();
    after(f, writes);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int commands
        = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, int(TCommandList::kLimit)) : 100;
    const int clicks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    SetupApplication(app);

    Device device;
    PinPort(pcomm::DefaultPortMapDir(), 1, device.Path());
    const QString file = PreferencesFile();
    const uint64_t bytes = fillSettings(file, commands);
    QuietDialogs dialogs;
    TfrmMain form(dialogs);
    form.show();
    TCommandPanel &panel = *form.pnlCommands;
    panel.speCommandDelay->setValue(0);
    panel.speCommandRounds->setValue(1);
    form.ckbHexSend->setChecked(true);
    form.btnOpen->click();
    if (!form.Port1->Opened()) {
        std::fprintf(stderr, "cannot open COM1\n");
        return 1;
    }
    PumpFor(std::chrono::milliseconds(200));
    FileWrites writes(file);
    std::printf("settings file %lld KiB: %zu history texts, %zu commands of %llu bytes in all\n",
        QFileInfo(file).size() / 1024, size_t(TSendHistory::kLimit), panel.Commands().Size(),
        static_cast<unsigned long long>(bytes));

    print("sequence", int(panel.Commands().Size()), runSequence(form, device, writes, bytes));
    print("clicks", clicks, runClicks(form, clicks, writes));

    std::printf("another instance holds the settings file's lock:\n");
    QLockFile lock(file + ".lock");
    if (!lock.tryLock(0)) {
        std::fprintf(stderr, "cannot take the lock\n");
        return 1;
    }
    print("sequence", int(panel.Commands().Size()), runSequence(form, device, writes, bytes));
    print("clicks", clicks, runClicks(form, clicks, writes));
    lock.unlock();
    PumpFor(std::chrono::seconds(3));
    std::printf("released  file_writes_after=%d\n", writes.Take());
    return 0;
}
