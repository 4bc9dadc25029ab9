#include "CommandLine.h"

#include "Port.h"
#include "PortMap.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace {

struct Option
{
    const char *name;
    bool takesValue;
    bool joinsValue = true; // the value may follow "=" in the same argument
};

const Option options[] = {
    { "--port", true },
    { "--baud", true },
    { "--open", false },
    { "--lang", true },
    { "--list-ports", false },
    { "--help", false },
    { "--version", false },
};

// What Qt 6 documents for QGuiApplication (with -display and -geometry of X11) and QApplication,
// which take them themselves, with one dash or two; -session is how a session manager starts the
// program again. Qt takes a value after "=" only where it says so: "-platform=xcb" would be
// passed over without a word.
const Option qtOptions[] = {
    { "-platform", true, false },
    { "-platformpluginpath", true, false },
    { "-platformtheme", true, false },
    { "-plugin", true, false },
    { "-qmljsdebugger", true, true },
    { "-qwindowgeometry", true, false },
    { "-qwindowicon", true, false },
    { "-qwindowtitle", true, false },
    { "-reverse", false, false },
    { "-session", true, false },
    { "-display", true, false },
    { "-geometry", true, false },
    { "-style", true, true },
    { "-stylesheet", true, true },
    { "-widgetcount", false, false },
};

const Option *find(const auto &table, const QString &name)
{
    const auto it = std::find_if(std::begin(table), std::end(table),
        [&](const Option &option) { return name == QLatin1StringView(option.name); });
    return it == std::end(table) ? nullptr : &*it;
}

// The speeds the settings dialog lists, and after every wrap of them a line break and indent.
QString speeds(qsizetype wrap, const QString &indent)
{
    const std::vector<int32_t> offered = OfferedSpeeds();
    // ", " in English: no space before the line break.
    const QString separator = QCoreApplication::translate("CommandLine", "、");
    QString list;
    for (size_t i = 0; i < offered.size(); ++i) {
        if (i > 0)
            list += i % size_t(wrap) == 0 ? separator.trimmed() + u'\n' + indent : separator;
        list += QString::number(offered[i]);
    }
    return list;
}

QString usage()
{
    return QCoreApplication::translate("CommandLine",
        "用法：serialdesk [--port COMn|设备] [--baud 波特率] [--open] [--lang zh|en] "
        "[--list-ports] [--help] [--version]\n"
        "\n"
        "  --port COMn|设备  使用这个端口：COM 编号（如 COM3），设备路径（如 /dev/ttyUSB0），\n"
        "                    或网络端口（rfc2217://主机:端口 或 tcp://主机:端口）\n"
        "  --baud 波特率     使用这个波特率：%1 到 %2 之间的整数，如\n"
        "                    %3\n"
        "  --open            启动后打开端口\n"
        "  --lang zh|en      界面语言：zh 中文（默认），en 英文\n"
        "  --list-ports      列出现有的端口（编号、设备、说明）后退出\n"
        "  --help            显示本说明后退出\n"
        "  --version         显示版本后退出\n"
        "\n"
        "命令行给出的端口、波特率和界面语言只用于本次运行，不会保存。\n")
        .arg(SIO_MIN_SPEED)
        .arg(SIO_MAX_SPEED)
        .arg(speeds(10, QString(20, u' ')));
}

// Takes one option's value into cli; what is wrong with it, or nothing.
QString take(TCommandLine &cli, const QString &name, const QString &value)
{
    if (name == "--port") {
        // A network port's URL is no path, but a URL that does not parse is no port either.
        const bool url = value.contains(QStringLiteral("://"));
        if (value.contains(u'/') && (!url || pcomm::ParsePortUrl(value.toStdString()))) {
            cli.device = value.toStdString();
            return {};
        }
        const std::optional<int32_t> number = PortNumberOf(value.toStdString());
        if (number && *number >= 1) {
            cli.port = QStringLiteral("COM%1").arg(*number);
            return {};
        }
        return QCoreApplication::translate("CommandLine",
            "无效的端口：%1（应为 COM 编号，如 COM3，设备路径，如 /dev/ttyUSB0，或网络端口，如 "
            "rfc2217://host:2001）")
            .arg(value);
    }
    if (name == "--lang") {
        cli.language = LanguageNamed(value);
        if (cli.language)
            return {};
        return QCoreApplication::translate("CommandLine", "无效的界面语言：%1（应为 zh 或 en）")
            .arg(value);
    }
    bool ok = false;
    const int speed = value.toInt(&ok);
    if (ok && IsLineSpeed(speed)) {
        cli.baud = speed;
        return {};
    }
    return QCoreApplication::translate(
        "CommandLine", "无效的波特率：%1（应为 %2 到 %3 之间的整数，如 9600、115200、1500000）")
        .arg(value, QString::number(SIO_MIN_SPEED), QString::number(SIO_MAX_SPEED));
}

TCommandLine failed(const TCommandLine &sofar, QString error)
{
    TCommandLine cli;
    cli.action = TCommandLine::Action::Error;
    cli.error = std::move(error);
    cli.language = sofar.language;
    return cli;
}

} // namespace

TCommandLine ParseCommandLine(const QStringList &arguments)
{
    TCommandLine cli;
    QStringList seen;
    bool help = false, version = false, list = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = equals < 0 ? argument : argument.left(equals);
        const Option *qt = find(qtOptions, name.startsWith(u"--") ? name.mid(1) : name);
        const Option *option = qt ? qt : find(options, name);
        if (!argument.startsWith(u'-') || argument == "-")
            return failed(
                cli, QCoreApplication::translate("CommandLine", "多余的参数：%1").arg(argument));
        if (!option)
            return failed(
                cli, QCoreApplication::translate("CommandLine", "未知的选项：%1").arg(name));
        if (!option->takesValue && equals >= 0)
            return failed(
                cli, QCoreApplication::translate("CommandLine", "选项 %1 不带值").arg(name));
        if (!option->joinsValue && equals >= 0)
            return failed(cli,
                QCoreApplication::translate(
                    "CommandLine", "选项 %1 的值须另起一个参数给出，不能用“=”连接")
                    .arg(name));
        QString value;
        if (option->takesValue) {
            if (equals < 0 && i + 1 < arguments.size())
                value = arguments[++i];
            else if (equals >= 0)
                value = argument.mid(equals + 1);
            if (value.isEmpty())
                return failed(cli,
                    QCoreApplication::translate("CommandLine", "选项 %1 需要一个值").arg(name));
        }
        if (qt)
            continue;
        if (seen.contains(name))
            return failed(
                cli, QCoreApplication::translate("CommandLine", "选项 %1 只能给出一次").arg(name));
        seen << name;
        const QString wrong = option->takesValue ? take(cli, name, value) : QString();
        if (!wrong.isEmpty())
            return failed(cli, wrong);
        help |= name == "--help";
        version |= name == "--version";
        list |= name == "--list-ports";
        cli.open |= name == "--open";
    }
    if (help)
        cli.action = TCommandLine::Action::Help;
    else if (version)
        cli.action = TCommandLine::Action::Version;
    else if (list && (cli.open || cli.baud))
        return failed(cli,
            QCoreApplication::translate(
                "CommandLine", "--list-ports 不能与 --open 或 --baud 同时使用"));
    else if (list)
        cli.action = TCommandLine::Action::ListPorts;
    return cli;
}

std::optional<int> RunCommandLine(TCommandLine &cli, QString &out, QString &err)
{
    switch (cli.action) {
    case TCommandLine::Action::Error:
        err = QCoreApplication::translate("CommandLine", "serialdesk：%1\n\n").arg(cli.error)
            + usage();
        return 2;
    case TCommandLine::Action::Help:
        out = usage();
        return 0;
    case TCommandLine::Action::Version:
        out = QStringLiteral("serialdesk " SERIALDESK_VERSION "\n");
        return 0;
    default:
        break;
    }
    const std::filesystem::path mapDir = pcomm::DefaultPortMapDir();
    if (cli.device) {
        const std::optional<int32_t> number = pcomm::NumberOfDevice(*cli.device, mapDir);
        cli.port = QStringLiteral("COM%1").arg(
            number ? *number : pcomm::PinForThisRun(*cli.device, mapDir));
    }
    if (cli.action != TCommandLine::Action::ListPorts)
        return std::nullopt;
    const std::vector<pcomm::PortInfo> ports = pcomm::ListPorts(mapDir);
    for (const pcomm::PortInfo &port : ports) {
        out += QStringLiteral("COM%1\t%2")
                   .arg(port.number)
                   .arg(QString::fromStdString(port.device.string()));
        if (!port.description.empty())
            out += u'\t' + QString::fromStdString(port.description);
        out += u'\n';
    }
    if (ports.empty())
        err = QCoreApplication::translate("CommandLine", "没有找到端口。\n");
    return 0;
}
