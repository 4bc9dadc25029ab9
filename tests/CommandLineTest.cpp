// The command line: what each set of arguments asks for, what it prints and with what status the
// program ends before any window; the port list with pseudo-terminals pinned in the map folder and
// for the run.

#include "CommandLine.h"
#include "ConfigHome.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Action = TCommandLine::Action;

// Empty when start is, or starting with it.
bool begins(const QString &text, const QString &start)
{
    return start.isEmpty() ? text.isEmpty() : text.startsWith(start);
}

struct Row
{
    QStringList args;
    Action action;
    std::optional<QString> port = std::nullopt;
    std::optional<int> baud = std::nullopt;
    bool open = false;
    QString error = {};
    std::optional<fs::path> device = std::nullopt;
    std::optional<TLanguage> language = std::nullopt;
};

TEST(CommandLine, ParsesGoodBadAndConflictingArguments)
{
    const Row rows[] = {
        { {}, Action::Window },
        { { "--port", "COM7" }, Action::Window, "COM7" },
        { { "--port=com7" }, Action::Window, "COM7" },
        { { "--port", "7", "--baud", "115200", "--open" }, Action::Window, "COM7", 115200, true },
        { { "--baud=50" }, Action::Window, std::nullopt, 50 },
        // Typed speeds beside those the settings dialog lists.
        { { "--baud", "250000" }, Action::Window, std::nullopt, 250000 },
        { { "--baud", "4000000" }, Action::Window, std::nullopt, 4000000 },
        { { "--port", "/dev/ttyUSB0" }, Action::Window, {}, {}, false, {}, "/dev/ttyUSB0" },
        { { "--port", "./pty" }, Action::Window, {}, {}, false, {}, "./pty" },
        { { "--port", "rfc2217://127.0.0.1:2001" }, Action::Window, {}, {}, false, {},
            "rfc2217://127.0.0.1:2001" },
        { { "--port=tcp://[::1]:4000" }, Action::Window, {}, {}, false, {}, "tcp://[::1]:4000" },
        { { "--list-ports" }, Action::ListPorts },
        { { "--port", "/dev/pts/3", "--list-ports" }, Action::ListPorts, {}, {}, false, {},
            "/dev/pts/3" },
        { { "--help" }, Action::Help },
        { { "--open", "--help", "--version" }, Action::Help, {}, {}, true },
        { { "--version" }, Action::Version },
        // Qt's own options pass; the application object takes them.
        { { "-platform", "offscreen", "-session", "1a2b", "-reverse", "--open" }, Action::Window,
            {}, {}, true },

        { { "--bogus" }, Action::Error, {}, {}, false, "未知的选项：--bogus" },
        { { "-p", "COM1" }, Action::Error, {}, {}, false, "未知的选项：-p" },
        { { "COM1" }, Action::Error, {}, {}, false, "多余的参数：COM1" },
        { { "--open", "-" }, Action::Error, {}, {}, false, "多余的参数：-" },
        { { "--port" }, Action::Error, {}, {}, false, "选项 --port 需要一个值" },
        { { "--port=" }, Action::Error, {}, {}, false, "选项 --port 需要一个值" },
        { { "-style" }, Action::Error, {}, {}, false, "选项 -style 需要一个值" },
        { { "--open=yes" }, Action::Error, {}, {}, false, "选项 --open 不带值" },
        { { "--port", "COM0" }, Action::Error, {}, {}, false,
            "无效的端口：COM0（应为 COM 编号，如 COM3，设备路径，如 /dev/ttyUSB0，或网络端口，" },
        { { "--port", "COMx" }, Action::Error, {}, {}, false, "无效的端口：COMx（" },
        { { "--port", "rfc2217://host" }, Action::Error, {}, {}, false,
            "无效的端口：rfc2217://host（" },
        { { "--port", "ssh://host:22" }, Action::Error, {}, {}, false,
            "无效的端口：ssh://host:22（" },
        { { "--baud", "fast" }, Action::Error, {}, {}, false,
            "无效的波特率：fast（应为 50 到 4000000 之间的整数，如 9600、115200、1500000）" },
        { { "--baud", "49" }, Action::Error, {}, {}, false, "无效的波特率：49（" },
        { { "--baud", "4000001" }, Action::Error, {}, {}, false, "无效的波特率：4000001（" },
        { { "--baud", "1e6" }, Action::Error, {}, {}, false, "无效的波特率：1e6（" },
        { { "--baud", "-5" }, Action::Error, {}, {}, false, "无效的波特率：-5" },
        // What was typed is shown as it is, never taken for a place of the message's own.
        { { "--baud", "%1" }, Action::Error, {}, {}, false,
            "无效的波特率：%1（应为 50 到 4000000 之间的整数" },
        { { "--port", "COM1", "--port", "COM2" }, Action::Error, {}, {}, false,
            "选项 --port 只能给出一次" },
        { { "--list-ports", "--open" }, Action::Error, {}, {}, false,
            "--list-ports 不能与 --open 或 --baud 同时使用" },
        { { "--baud", "9600", "--list-ports" }, Action::Error, {}, {}, false,
            "--list-ports 不能与 --open 或 --baud 同时使用" },
        // A bad argument is reported even beside --help.
        { { "--help", "--bogus" }, Action::Error, {}, {}, false, "未知的选项：--bogus" },

        { { "--lang", "en" }, Action::Window, {}, {}, false, {}, {}, TLanguage::English },
        { { "--lang=zh", "--open" }, Action::Window, {}, {}, true, {}, {}, TLanguage::Chinese },
        { { "--lang", "en", "--help" }, Action::Help, {}, {}, false, {}, {}, TLanguage::English },
        { { "--lang", "fr" }, Action::Error, {}, {}, false, "无效的界面语言：fr（应为 zh 或 en）" },
        { { "--lang", "EN" }, Action::Error, {}, {}, false, "无效的界面语言：EN（" },
        { { "--lang" }, Action::Error, {}, {}, false, "选项 --lang 需要一个值" },
        { { "--lang", "en", "--lang", "en" }, Action::Error, {}, {}, false,
            "选项 --lang 只能给出一次", {}, TLanguage::English },
        // What is wrong after --lang keeps the language, for the message to come in it.
        { { "--lang", "en", "--bogus" }, Action::Error, {}, {}, false, "未知的选项：--bogus", {},
            TLanguage::English },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        const TCommandLine cli = ParseCommandLine(row.args);
        EXPECT_EQ(cli.action, row.action);
        EXPECT_TRUE(begins(cli.error, row.error)) << cli.error.toStdString();
        EXPECT_EQ(cli.language, row.language);
        if (row.action == Action::Error)
            continue;
        EXPECT_EQ(cli.port, row.port);
        EXPECT_EQ(cli.device, row.device);
        EXPECT_EQ(cli.baud, row.baud);
        EXPECT_EQ(cli.open, row.open);
    }
}

// Every option Qt documents for its application objects, with one dash or two, goes on to Qt with
// its value, as often as given, among the program's own; Qt takes "=" only where it says so.
TEST(CommandLine, PassesOnQtsOwnOptionsInBothSpellings)
{
    struct QtOption
    {
        const char *name;
        bool value;
        bool joins; // the value may follow "="
    };
    const QtOption documented[] = {
        { "platform", true, false },
        { "platformpluginpath", true, false },
        { "platformtheme", true, false },
        { "plugin", true, false },
        { "qmljsdebugger", true, true },
        { "qwindowgeometry", true, false },
        { "qwindowicon", true, false },
        { "qwindowtitle", true, false },
        { "reverse", false, false },
        { "session", true, false },
        { "display", true, false },
        { "geometry", true, false },
        { "style", true, true },
        { "stylesheet", true, true },
        { "widgetcount", false, false },
    };
    for (const QtOption &option : documented) {
        for (const QString dashes : { "-", "--" }) {
            const QString name = dashes + option.name;
            SCOPED_TRACE(name.toStdString());
            QList<QStringList> good { { name, "--port", "COM2" } };
            if (option.value)
                good = { { name, "a value", "--open", name, "--x" },
                    { "--port", "COM2", name, "-" } };
            if (option.joins)
                good << QStringList { name + "=a:b", "--open" };
            for (const QStringList &args : good) {
                const TCommandLine cli = ParseCommandLine(args);
                EXPECT_EQ(cli.action, Action::Window)
                    << args.join(' ').toStdString() << ": " << cli.error.toStdString();
            }
            const TCommandLine joined = ParseCommandLine({ name + "=x" });
            EXPECT_EQ(joined.action, option.joins ? Action::Window : Action::Error);
            if (option.value) {
                const TCommandLine bare = ParseCommandLine({ "--open", name });
                EXPECT_EQ(bare.error, QStringLiteral("选项 %1 需要一个值").arg(name));
            }
        }
    }
    EXPECT_EQ(ParseCommandLine({ "--reverse=yes" }).error, "选项 --reverse 不带值");
    EXPECT_EQ(ParseCommandLine({ "--platform=offscreen" }).error,
        "选项 --platform 的值须另起一个参数给出，不能用“=”连接");
    EXPECT_EQ(ParseCommandLine({ "---platform", "x" }).error, "未知的选项：---platform");
    const TCommandLine cli = ParseCommandLine({ "--platform", "offscreen", "--port", "COM3" });
    EXPECT_EQ(cli.port, "COM3");
}

TEST(CommandLine, EndsBeforeAnyWindowWithItsStatus)
{
    struct Ending
    {
        QStringList args;
        std::optional<int> status;
        QString out; // what stdout starts with
        QString err; // what stderr starts with
    };
    const Ending rows[] = {
        { {}, std::nullopt, "", "" },
        { { "--open" }, std::nullopt, "", "" },
        { { "--help" }, 0, "用法：serialdesk [--port COMn|设备] [--baud 波特率] [--open]", "" },
        { { "--version" }, 0, "serialdesk " SERIALDESK_VERSION "\n", "" },
        { { "--baud", "7" }, 2, "",
            "serialdesk：无效的波特率：7（应为 50 到 4000000 之间的整数，如 9600、115200、1500000）\n\n"
            "用法：serialdesk" },
    };
    for (const Ending &row : rows) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        TCommandLine cli = ParseCommandLine(row.args);
        QString out, err;
        EXPECT_EQ(RunCommandLine(cli, out, err), row.status);
        EXPECT_TRUE(begins(out, row.out)) << out.toStdString();
        EXPECT_TRUE(begins(err, row.err)) << err.toStdString();
    }
}

// The port list names what the map folder pins, and a device given with --port: by the number
// the rules give it, or by a number pinned for the run without touching the map folder.
TEST(CommandLine, ListsThePortsPinnedInTheMapAndForTheRun)
{
    ConfigHome home;
    PtyDevice mapped, named;
    home.pin(7, mapped.slavePath());

    TCommandLine cli
        = ParseCommandLine({ "--port", QString::fromStdString(named.slavePath()), "--list-ports" });
    QString out, err;
    ASSERT_EQ(RunCommandLine(cli, out, err), 0);
    const QString run
        = QStringLiteral("COM300\t%1\n").arg(QString::fromStdString(named.slavePath()));
    EXPECT_TRUE(
        out.contains(QStringLiteral("COM7\t%1\n").arg(QString::fromStdString(mapped.slavePath()))))
        << out.toStdString();
    EXPECT_TRUE(out.contains(run)) << out.toStdString();
    EXPECT_EQ(cli.port, "COM300");
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.mapDir() / "com300")));

    // The pinned pseudo-terminal keeps its number from the map.
    cli = ParseCommandLine({ "--port", QString::fromStdString(mapped.slavePath()) });
    EXPECT_EQ(RunCommandLine(cli, out, err), std::nullopt);
    EXPECT_EQ(cli.port, "COM7");
}

// A network port keeps the number the map gives its URL (host names in any case); another is
// pinned for the run as it stands, never made into a path.
TEST(CommandLine, NumbersANetworkPortByItsUrl)
{
    ConfigHome home;
    home.pin(9, "tcp://serial-rack:4001");

    TCommandLine cli = ParseCommandLine({ "--port", "tcp://Serial-Rack:4001" });
    QString out, err;
    EXPECT_EQ(RunCommandLine(cli, out, err), std::nullopt);
    EXPECT_EQ(cli.port, "COM9");

    cli = ParseCommandLine({ "--port", "rfc2217://127.0.0.1:4002", "--list-ports" });
    ASSERT_EQ(RunCommandLine(cli, out, err), 0);
    ASSERT_TRUE(cli.port);
    const int32_t number = cli.port->mid(3).toInt();
    EXPECT_TRUE(out.contains(QStringLiteral("COM%1\trfc2217://127.0.0.1:4002\n").arg(number)))
        << out.toStdString();
    std::error_code ec;
    EXPECT_EQ(pcomm::ResolvePort(number, home.mapDir(), ec), fs::path("rfc2217://127.0.0.1:4002"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.mapDir() / pcomm::LinkName(number))));
}

} // namespace
