#include "ReaddirFault.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Constant-initialised, so that a readdir of another library before main finds them ready.
std::atomic<bool> armed { false };
std::mutex lock;
std::optional<fs::path> folder;
int namesLeft = 0;
int failure = 0;

fs::path pathOf(DIR *dir)
{
    std::error_code ec;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(::dirfd(dir)), ec);
}

bool isDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

} // namespace

extern "C" dirent *readdir(DIR *dir)
{
    using Readdir = dirent *(*)(DIR *);
    static const auto next = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
    if (!armed)
        return next(dir);
    std::lock_guard guard(lock);
    if (!folder || pathOf(dir) != *folder)
        return next(dir);
    if (namesLeft == 0) {
        errno = failure;
        return nullptr;
    }
    dirent *entry = next(dir);
    if (entry && !isDot(entry->d_name))
        --namesLeft;
    return entry;
}

ReaddirFault::ReaddirFault(const fs::path &path, int names, int error)
{
    std::lock_guard guard(lock);
    folder = fs::canonical(path);
    namesLeft = names;
    failure = error;
    armed = true;
}

ReaddirFault::~ReaddirFault()
{
    std::lock_guard guard(lock);
    armed = false;
    folder.reset();
}
