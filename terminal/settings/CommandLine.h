// The program's command line:
//   serialdesk [--port COMn|DEVICE] [--baud N] [--open] [--lang zh|en] [--list-ports] [--help]
//              [--version]
// An option's value follows it or is joined to it with "=". The options Qt documents for its
// application objects (-platform, -style, -session that a session manager adds, ...) pass
// untouched, with one dash or two, as Qt takes them.
//
// Nothing here opens a window, and nothing exits: the program's start prints what RunCommandLine
// gives and ends with its status, before the application object exists, so that --help and
// --list-ports work without a display.
#pragma once

#include "Language.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

struct TCommandLine
{
    enum class Action { Window, Help, Version, ListPorts, Error };
    Action action = Action::Window;
    // --port: a port name ("COM7", "com7", "7") as "COM7"; a path (any value with a slash) or a
    // network port's URL (rfc2217://HOST:PORT, tcp://HOST:PORT) as a device, which RunCommandLine
    // numbers.
    std::optional<QString> port;
    std::optional<std::filesystem::path> device;
    std::optional<int> baud; // bit/s, any speed the port takes (IsLineSpeed)
    bool open = false;
    // --lang: the interface language of this run; kept when a later argument is wrong, so that
    // the message is in it.
    std::optional<TLanguage> language;
    QString error; // what was wrong, for Action::Error
};

// The arguments after the program's name.
TCommandLine ParseCommandLine(const QStringList &arguments);

// Does what the command line asks for before any window, writing to out and err: a bad argument
// (its message and the usage, status 2), the usage, the version or the ports present (status 0)
// end the program with the status returned. Otherwise gives nothing, and a device given to --port
// is now in cli.port as the number the port map gives it, or, where no rule numbers it, a number
// pinned to it for this run only.
std::optional<int> RunCommandLine(TCommandLine &cli, QString &out, QString &err);
