// The program as a user starts it: what its command line prints and the status it ends with,
// before any window and without a display, and a pseudo-terminal named with --port and opened
// with --open.

#include "ConfigHome.h"
#include "Preferences.h"
#include "Spawn.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool begins(const std::string &text, const std::string &start)
{
    return start.empty() ? text.empty() : text.rfind(start, 0) == 0;
}

TEST(Program, AnswersItsCommandLineWithoutADisplay)
{
    // An application object could not be made here: it would need an X display.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ConfigHome home;
    struct Row
    {
        std::vector<std::string> args;
        int status;
        std::string out; // what stdout starts with
        std::string err; // what stderr starts with
    };
    const Row rows[] = {
        { { "--help" }, 0, "用法：serialdesk [--port COMn|设备]", "" },
        { { "--version" }, 0, "serialdesk " SERIALDESK_VERSION "\n", "" },
        { { "--bogus" }, 2, "", "serialdesk：未知的选项：--bogus\n\n用法：serialdesk [--port" },
        { { "--port", "COM1", "extra" }, 2, "", "serialdesk：多余的参数：extra\n\n用法：" },
        { { "--open", "--list-ports" }, 2, "",
            "serialdesk：--list-ports 不能与 --open 或 --baud 同时使用\n\n用法：" },
        // The English texts are built into the program.
        { { "--lang", "en", "--help" }, 0, "Usage: serialdesk [--port COMn|DEVICE]", "" },
        { { "--lang", "en", "--bogus" }, 2, "",
            "serialdesk: unknown option: --bogus\n\nUsage: serialdesk [--port" },
        { { "--lang", "fr" }, 2, "", "serialdesk：无效的界面语言：fr（应为 zh 或 en）\n\n用法：" },
    };
    for (const Row &row : rows) {
        std::vector<std::string> argv { SERIALDESK };
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const Ran ran = Spawn(argv);
        SCOPED_TRACE(row.args.front());
        EXPECT_EQ(ran.status, row.status) << ran.err;
        EXPECT_TRUE(begins(ran.out, row.out)) << ran.out;
        EXPECT_TRUE(begins(ran.err, row.err)) << ran.err;
    }
}

// Chinese whatever the system's locale; English where the settings file asks for it, unless the
// command line says otherwise.
TEST(Program, SpeaksTheLanguageOfTheSettingsFileOrTheCommandLine)
{
    ::unsetenv("DISPLAY");
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::setenv("LANGUAGE", "en_US:en", 1);
    ConfigHome home;
    const auto help = [](std::vector<std::string> args) {
        args.insert(args.begin(), SERIALDESK);
        return Spawn(args).out;
    };
    EXPECT_TRUE(begins(help({ "--help" }), "用法：serialdesk")) << help({ "--help" });

    const fs::path file = PreferencesFile().toStdString();
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[window]\nlanguage=en\n";
    EXPECT_TRUE(begins(help({ "--help" }), "Usage: serialdesk")) << help({ "--help" });
    EXPECT_TRUE(begins(help({ "--lang", "zh", "--help" }), "用法：serialdesk"));
}

TEST(Program, ListsPseudoTerminalsPinnedInTheMapAndForTheRun)
{
    ::unsetenv("DISPLAY");
    ConfigHome home;
    PtyDevice mapped, named;
    home.pin(7, mapped.slavePath());
    const Ran ran = Spawn({ SERIALDESK, "--port", named.slavePath(), "--list-ports" });
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("COM7\t" + mapped.slavePath() + "\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("COM300\t" + named.slavePath() + "\n"), std::string::npos) << ran.out;
}

// --port with a device no rule numbers and --open: the window opens it at start, and what the
// program saves keeps the remembered port. The window shows only because Qt got its own option,
// given as any other Qt program takes it.
TEST(Program, OpensThePortNamedOnTheCommandLine)
{
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ConfigHome home;
    PtyDevice dev;
    std::atomic<pid_t> pid { 0 };
    Ran ran;
    std::thread program([&] {
        ran = Spawn({ SERIALDESK, "--platform", "offscreen", "--port", dev.slavePath(), "--baud",
                        "115200", "--open" },
            [&](pid_t started) { pid = started; });
    });
    EXPECT_TRUE(Eventually([&] { return pid != 0 && Holds(pid, dev.slavePath()); }));
    // The window's place is saved a moment after it shows.
    const QString file = PreferencesFile();
    EXPECT_TRUE(Eventually([&] { return fs::exists(file.toStdString()); }));
    if (pid != 0)
        ::kill(pid, SIGTERM);
    program.join();
    EXPECT_EQ(ran.status, 128 + SIGTERM) << ran.err;
    const TPreferences saved = LoadPreferences(file);
    EXPECT_EQ(saved.port, "COM1");
    EXPECT_EQ(saved.baud, 9600);
}

} // namespace
