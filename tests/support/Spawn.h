// Runs a program of the build in a process of its own and collects what it printed.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

struct Ran
{
    int status = -1; // the exit status, or 128 and the signal that ended it
    std::string out;
    std::string err;
};

// Runs argv[0] with the test's environment and waits for it to end; started is told its process
// id as soon as it runs.
inline Ran Spawn(const std::vector<std::string> &argv, std::function<void(pid_t)> started = {})
{
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : { out[0], out[1], err[0], err[1] })
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned == 0 && started)
        started(pid);

    Ran ran;
    pollfd fds[] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    std::string *sinks[] = { &ran.out, &ran.err };
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid)
        return ran;
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

// Whether process pid holds path open.
inline bool Holds(pid_t pid, const std::string &path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
         !ec && it != end; it.increment(ec))
        if (fs::read_symlink(it->path(), ec) == path)
            return true;
    return false;
}
