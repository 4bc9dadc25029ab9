// The remembered settings without a window: the round trip through the file, files that are
// damaged or hostile, a save killed half-way, two instances saving at once, and where the window
// goes.

#include "PreferenceValues.h"
#include "PtyDevice.h"
#include "Spawn.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

QString qpath(const fs::path &path)
{
    return QString::fromStdString(path.string());
}

// Loading and saving are checked against each other here, starting with a file whose folder does
// not exist yet.
TEST(Preferences, RoundTripThroughTheFile)
{
    TempDir dir;
    // The folder is made on the first save.
    const QString file = qpath(dir.path() / "cfg" / "serialdesk.ini");
    // A missing file is no error: the load gives plain defaults.
    EXPECT_EQ(LoadPreferences(file), TPreferences());

    const TPreferences changed = EveryValueChanged();
    // The third argument is the state the caller started from, and a save writes the values that
    // differ from it. With the defaults as that state, whatever was changed goes out.
    ASSERT_EQ(SavePreferences(file, changed, TPreferences()), TSettingsWrite::Written);
    EXPECT_EQ(LoadPreferences(file), changed);

    // Saving the defaults over it writes every value back, the documented scroll-back key too.
    ASSERT_EQ(SavePreferences(file, TPreferences(), changed), TSettingsWrite::Written);
    EXPECT_EQ(LoadPreferences(file), TPreferences());
    // The comparison above cannot tell a key written with its default from a key left out, since
    // both load alike, so the raw text is searched as well.
    const std::string text = ReadFile(file.toStdString());
    EXPECT_NE(text.find("[display]"), std::string::npos) << text;
    EXPECT_NE(text.find("scrollback_lines=100000"), std::string::npos) << text;
}

// Each instance writes what it changed: another instance's change to another value stays.
TEST(Preferences, ASaveKeepsWhatAnotherInstanceChanged)
{
    TempDir dir;
    const QString file = qpath(dir.path() / "serialdesk.ini");
    const TPreferences start;
    ASSERT_EQ(SavePreferences(file, start, start), TSettingsWrite::Written);

    // Both copies begin from the same state, so mine still holds the old baud when it is saved
    // last. Were whole copies written, that save would put the old speed back over 57600; as only
    // differences from start are written, the text and the speed both survive.
    TPreferences mine = start;
    mine.sendText = "01 02";
    TPreferences theirs = start;
    theirs.baud = 57600;
    ASSERT_EQ(SavePreferences(file, theirs, start), TSettingsWrite::Written);
    ASSERT_EQ(SavePreferences(file, mine, start), TSettingsWrite::Written);
    const TPreferences now = LoadPreferences(file);
    EXPECT_EQ(now.sendText, "01 02");
    EXPECT_EQ(now.baud, 57600);
}

// One row of the table below: make prepares the path, expect describes the outcome of loading it,
// and saves tells whether a later save may succeed.
struct BadFile
{
    const char *name;
    // Gets a path in a fresh folder where nothing exists yet; it may leave it missing or put
    // something other than a regular file there.
    std::function<void(const fs::path &)> make;
    // Edits a TPreferences that already holds the defaults, so an empty body means that nothing in
    // the file was accepted.
    std::function<void(TPreferences &)> expect; // what stays of the file; defaults elsewhere
    bool saves = true; // a save then works and loads back
};

// Replaces what was there. The temporary stream closes at the end of the statement, so the bytes
// are on the file before a caller resizes it or loads it.
void write(const fs::path &file, const std::string &bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// The same bytes on every run, so a failure can be repeated. 7919 is odd, so each run of 256 bytes
// holds every byte value once: it starts 13, 252, 235, and NULs, line ends, brackets and equals
// signs all turn up.
std::string junk()
{
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += char((i * 7919 + 13) % 256);
    return bytes;
}

// Values are judged one by one: a bad one falls back to its default while good ones beside it
// stay. The window is the exception, as its four numbers count only together.
const BadFile badFiles[] = {
    { "missing", [](const fs::path &) {}, [](TPreferences &) {} },
    { "empty", [](const fs::path &f) { write(f, ""); }, [](TPreferences &) {} },
    { "binary junk", [](const fs::path &f) { write(f, junk()); }, [](TPreferences &) {} },
    { "junk after good values",
        [](const fs::path &f) { write(f, "[port]\nbaud=57600\n" + junk()); },
        [](TPreferences &p) { p.baud = 57600; } },
    { "wrong types",
        [](const fs::path &f) {
            // The doubled backslashes reach the file as escape sequences, not raw bytes. An
            // unquoted comma makes QSettings read a list, so neither the text nor axis_max is a
            // single value. Only x is bad in the window, yet all of it is dropped. Fixed with a
            // capital is not the name the file uses.
            write(f,
                "[port]\nname=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5QRect)\nbaud=fast\nparity=7\n"
                "rts_cts=yes\ndtr=1\n[send]\nhex=@ByteArray(true)\ntext=55, AA\n"
                "interval_ms=1.5\n[capture]\nfile=@Rect(1 2 3 4)\nenabled=@Variant(\\0\\0\\0\\x1"
                "\\x1)\n[window]\nx=@Point(1 2)\ny=10\nwidth=800\nheight=600\n[plot]\n"
                "samples=many\naxis=Fixed\naxis_min=low\naxis_max=1,5\n");
        },
        [](TPreferences &) {} },
    { "out of range",
        [](const fs::path &f) {
            // An axis of 1 is refused although 1 is the value held in memory: the file spells the
            // choice as a word. A width of 0 discards the whole window.
            write(f,
                "[port]\nname=COM0\nbaud=-5\ndata_bits=9\nstop_bits=0\n[send]\n"
                "interval_ms=99999999999\n[display]\nscrollback_lines=999\n[window]\nx=10\ny=10\n"
                "width=0\nheight=600\n[plot]\nsamples=9\naxis=1\naxis_min=nan\naxis_max=inf\n");
        },
        [](TPreferences &) {} },
    { "just out of range",
        [](const fs::path &f) {
            // Counterpart of the next row, mostly one step past a limit: 100001 samples against
            // 100000, a delay of 3600001 against 3600000. Names must match exactly, so a
            // lower-case parity is refused too.
            write(f,
                "[port]\nname=COMx\nbaud=4000001\nparity=even\n[send]\ninterval_ms=-1\n"
                "checksum=CRC-16\n[display]\nscrollback_lines=10000001\n[window]\nx=100001\ny=0\n"
                "width=800\nheight=600\n[plot]\nsamples=100001\n[command_panel]\nshown=1\n"
                "delay_ms=3600001\nrounds=0\n");
        },
        [](TPreferences &) {} },
    { "edges of the ranges",
        [](const fs::path &f) {
            // Each value here sits on a limit or is an unusual but valid spelling, and all must be
            // taken. 2147483647 is the largest signed 32-bit number, so one more would no longer
            // fit an int.
            write(f,
                "[port]\nname=com2147483647\nbaud=50\ndata_bits=5\nstop_bits=2\nparity=Space\n"
                "[send]\ninterval_ms=2147483647\nchecksum=CRC-32\n[display]\n"
                "scrollback_lines=1000\n[window]\nx=-100000\ny=100000\nwidth=1\nheight=100000\n"
                "[plot]\nsamples=100000\naxis=fixed\naxis_min=-1e-300\naxis_max=1e9\n"
                "[command_panel]\ndelay_ms=3600000\nrounds=10000\n");
        },
        [](TPreferences &p) {
            // The port name keeps the case it was written in.
            p.port = "com2147483647";
            p.baud = 50;
            p.dataBits = 5;
            p.stopBits = 2;
            // Parity, axis and checksum are words in the file but numbers in memory; Space becomes
            // 4, and CRC-32 below becomes 6.
            p.parity = 4;
            p.intervalMs = 2147483647;
            p.scrollbackLines = 1000;
            p.window = QRect(-100000, 100000, 1, 100000);
            p.plotSamples = 100000;
            p.plotAxis = 1;
            // Tiny but not zero: the exact comparison fails if the number is rounded on the way
            // in.
            p.plotAxisMin = -1e-300;
            p.plotAxisMax = 1e9;
            p.sendChecksum = 6;
            p.commandDelayMs = 3600000;
            p.commandRounds = 10000;
        } },
    { "a send text too long to remember",
        [](const fs::path &f) {
            // One character over the limit. The text alone is dropped; the hex key after it must
            // still be read.
            write(f,
                "[send]\ntext=" + std::string(TPreferences::MaxSendText + 1, 'A')
                    + "\nhex=false\n");
        },
        [](TPreferences &p) { p.hexSend = false; } },
    { "a window size only",
        [](const fs::path &f) { write(f, "[window]\nwidth=800\nheight=600\n"); },
        [](TPreferences &) {} },
    // Only the names the file is written with; the system's locale plays no part.
    { "a language that is none of ours",
        [](const fs::path &f) { write(f, "[window]\nlanguage=fr\n[display]\nhex=false\n"); },
        [](TPreferences &p) { p.hexShow = false; } },
    { "a language named otherwise",
        [](const fs::path &f) { write(f, "[window]\nlanguage=English\n"); },
        [](TPreferences &) {} },
    { "English", [](const fs::path &f) { write(f, "[window]\nlanguage=en\n"); },
        [](TPreferences &p) { p.language = 1; } },
    // Not read at all: a file this large is not ours, and reading it would take long.
    { "sparse 3 GiB",
        [](const fs::path &f) {
            write(f, "[port]\nbaud=57600\n");
            // Growing the file this way leaves a hole, so it takes hardly any disk space. The
            // valid baud at its front must not be loaded. The shift needs a 64-bit type, as 3 GiB
            // does not fit a signed 32-bit int.
            fs::resize_file(f, 3ull << 30);
        },
        [](TPreferences &) {}, false },
    // QSettings would wait for ever for a writer to open a FIFO.
    { "a FIFO", [](const fs::path &f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
        [](TPreferences &) {}, false },
    { "a folder", [](const fs::path &f) { fs::create_directory(f); }, [](TPreferences &) {},
        false },
    // QSettings would wait without end for a lock file that is a folder.
    { "a lock that never goes",
        [](const fs::path &f) {
            write(f, "[port]\nbaud=57600\n");
            // The folder takes the name the lock file needs, so the save must give up. Loading
            // still gives 57600, so a read does not depend on getting the lock.
            fs::create_directory(f.string() + ".lock");
        },
        [](TPreferences &p) { p.baud = 57600; }, false },
};

TEST(Preferences, BadFilesGiveTheDefaultsForWhatIsBad)
{
    for (const BadFile &row : badFiles) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so no file or lock carries over to the next.
        TempDir dir;
        const fs::path path = dir.path() / "serialdesk.ini";
        row.make(path);
        const QString file = qpath(path);
        TPreferences expected;
        row.expect(expected);
        const TPreferences loaded = LoadPreferences(file);
        EXPECT_EQ(loaded, expected);

        // Looks at the entry itself without opening it, which matters for the FIFO: opening one
        // can block.
        const fs::file_status before = fs::symlink_status(path);
        // Asking for the size of a folder or FIFO is an error, so only a regular file is measured.
        const auto bytes = before.type() == fs::file_type::regular ? fs::file_size(path) : 0;
        // Starting from what was loaded makes the send text the only difference to save.
        TPreferences changed = loaded;
        changed.sendText = "AA";
        EXPECT_EQ(SavePreferences(file, changed, loaded) == TSettingsWrite::Written, row.saves);
        // After a successful save the kept values and the new text load together; after a refused
        // one the load gives the same as before.
        EXPECT_EQ(LoadPreferences(file), row.saves ? changed : expected);
        // A file that was not read is never written over, nor deleted.
        if (!row.saves) {
            EXPECT_EQ(fs::symlink_status(path).type(), before.type());
            if (before.type() == fs::file_type::regular)
                EXPECT_EQ(fs::file_size(path), bytes);
        }
    }
}

TEST(Preferences, ASaveKilledHalfWayLeavesTheOldFileWhole)
{
    TempDir dir;
    const QString file = qpath(dir.path() / "serialdesk.ini");
    const TPreferences old = EveryValueChanged();
    ASSERT_EQ(SavePreferences(file, old, TPreferences()), TSettingsWrite::Written);

    const Ran crashed = Spawn({ PREFS_WRITER, "--crash", file.toStdString() });
    // 128 plus the signal number, 137 for SIGKILL on Linux, shows that the helper really was
    // killed. Had it finished or failed by itself, the checks below would prove nothing about an
    // interrupted save.
    ASSERT_EQ(crashed.status, 128 + SIGKILL) << crashed.err;
    EXPECT_EQ(LoadPreferences(file), old);
    // Nothing is left behind but the file and the lock the killed process held, and that lock
    // does not stop the next save.
    for (const auto &entry : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == "serialdesk.ini"
            || entry.path().filename() == "serialdesk.ini.lock")
            << entry.path();
    TPreferences next = old;
    next.sendText = "after";
    ASSERT_EQ(SavePreferences(file, next, old), TSettingsWrite::Written);
    EXPECT_EQ(LoadPreferences(file), next);
}

// Two processes save forty times each while the test reads the file: every read finds a whole
// file, and in the end each process's value is one it wrote.
TEST(Preferences, TwoInstancesSavingAtOnceCorruptNothing)
{
    TempDir dir;
    const fs::path path = dir.path() / "serialdesk.ini";
    const QString file = qpath(path);
    // Written before the helpers start, so that even the first read finds every key.
    ASSERT_EQ(SavePreferences(file, TPreferences(), TPreferences()), TSettingsWrite::Written);

    Ran texts, files;
    // Each thread counts itself out once its process has ended, which is what ends the reading
    // loop.
    std::atomic<int> running { 2 };
    std::thread a([&] {
        texts = Spawn({ PREFS_WRITER, path.string(), "text", "40" });
        --running;
    });
    std::thread b([&] {
        files = Spawn({ PREFS_WRITER, path.string(), "file", "40" });
        --running;
    });
    int reads = 0;
    std::string torn;
    while (running > 0 && torn.empty()) {
        // The raw text is read because a load would hide a missing key behind its default. An
        // empty read already fails the key search, so back() is not called on an empty string.
        const std::string now = ReadFile(path);
        // Every key is there, complete, whatever values the writers gave.
        for (const char *key :
            { "[capture]\n", "\nfile=", "\nname=COM1\n", "\nscrollback_lines=100000\n", "\ntext=" })
            if (now.find(key) == std::string::npos || now.back() != '\n')
                torn = now;
        ++reads;
    }
    // Joined before the results are looked at: the threads write texts and files, and a thread
    // still joinable when destroyed would end the program.
    a.join();
    b.join();
    EXPECT_EQ(texts.status, 0) << texts.err;
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(torn, "");
    // Guards against a loop that never ran and so checked nothing.
    EXPECT_GT(reads, 0);
    // Which of the forty saves came last is left open. Both prefixes must be there, so neither
    // process wiped out the other's key.
    const TPreferences end = LoadPreferences(file);
    EXPECT_TRUE(end.sendText.startsWith("text-")) << end.sendText.toStdString();
    EXPECT_TRUE(end.captureFile.startsWith("file-")) << end.captureFile.toStdString();
}

TEST(Preferences, TheWindowGoesWhereItCanBeTakenHoldOf)
{
    const QSize standard(524, 382);
    const QRect screen(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1280, 1024);
    // QRect's centre is rounded down in whole pixels: (959, 539) for the screen less (261, 190)
    // for the window puts the corner at (698, 349).
    const QPoint centred = screen.center() - QRect(QPoint(), standard).center();
    struct Row
    {
        const char *name;
        std::optional<QRect> remembered;
        QList<QRect> screens;
        QRect placed;
    };
    // A grip is 64 pixels: a left edge at 1856 leaves 64 columns on a 1920 wide screen and is
    // kept, while 1857 leaves 63 and the window is centred. Centring uses the first screen and
    // keeps the remembered size. A size too small or too large gives way to the standard one, with
    // the position kept.
    const Row rows[] = {
        { "nothing remembered", std::nullopt, { screen }, { centred, standard } },
        { "on the screen", QRect(100, 50, 800, 600), { screen }, QRect(100, 50, 800, 600) },
        { "on the second screen", QRect(2000, 10, 800, 600), { screen, right },
            QRect(2000, 10, 800, 600) },
        { "off every screen", QRect(5000, 50, 800, 600), { screen, right },
            { screen.center() - QRect(0, 0, 800, 600).center(), QSize(800, 600) } },
        { "the top edge above the screen", QRect(100, -30, 800, 600), { screen },
            { screen.center() - QRect(0, 0, 800, 600).center(), QSize(800, 600) } },
        { "a grip's width still on it", QRect(1920 - 64, 0, 800, 600), { screen },
            QRect(1920 - 64, 0, 800, 600) },
        { "less than a grip on it", QRect(1920 - 63, 0, 800, 600), { screen },
            { screen.center() - QRect(0, 0, 800, 600).center(), QSize(800, 600) } },
        { "smaller than the window can be", QRect(100, 50, 300, 200), { screen },
            { QPoint(100, 50), standard } },
        { "larger than any screen", QRect(0, 0, 4000, 600), { screen, right },
            { QPoint(0, 0), standard } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PlaceWindow(row.remembered, standard, row.screens), row.placed);
    }
}

} // namespace
