// Saves the remembered settings from a process of its own, for the tests of two instances saving
// at once and of a crash in the middle of a save.
//
//   prefs_writer <file> text|file <count>
//       saves count times, each time with a new send text or capture file name "<what>-<i>",
//       trying again shortly while another process holds the file's lock;
//   prefs_writer --crash <file>
//       saves once with the send text "crashed" and is killed half-way through writing the new
//       file: this program defines write(), which every library of the process calls, and passes
//       each call on to the C library's except the first one into the file's folder.

#include "Preferences.h"

#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

std::atomic<bool> armed { false };
std::string folder;

std::string pathOf(int fd)
{
    char path[4096];
    const ssize_t n
        = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

} // namespace

extern "C" ssize_t write(int fd, const void *buf, size_t count)
{
    using Write = ssize_t (*)(int, const void *, size_t);
    static const auto next = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    if (armed && count > 1) {
        const std::string path = pathOf(fd);
        const bool lock = path.size() > 5 && path.compare(path.size() - 5, 5, ".lock") == 0;
        if (path.rfind(folder, 0) == 0 && !lock) {
            next(fd, buf, count / 2);
            std::raise(SIGKILL);
        }
    }
    return next(fd, buf, count);
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--crash") == 0) {
        const QString file = QString::fromLocal8Bit(argv[2]);
        TPreferences now = LoadPreferences(file);
        const TPreferences before = now;
        now.sendText = "crashed";
        folder = QFileInfo(file).absolutePath().toStdString() + '/';
        armed = true;
        SavePreferences(file, now, before);
        return 0;
    }
    if (argc != 4)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString what = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    TPreferences before = LoadPreferences(file);
    for (int i = 0; i < count; ++i) {
        TPreferences now = before;
        (what == "text" ? now.sendText : now.captureFile)
            = QStringLiteral("%1-%2").arg(what).arg(i);
        // The other process's lock is not waited for: this one tries again shortly, as the
        // window does a moment later.
        int tries = 0;
        for (TSettingsWrite result;
             (result = SavePreferences(file, now, before)) != TSettingsWrite::Written;) {
            if (result == TSettingsWrite::Failed || ++tries == 1000)
                return 1;
            ::usleep(5000);
        }
        before = now;
    }
    return 0;
}
