// Other terminal programs, run for comparison as a person runs them in a terminal window: each
// on a pseudo-terminal of its own with TERM=xterm, an 80x24 screen, the C locale, a home folder
// of the run and the X display when there is one. Whatever they draw is read and thrown away on one thread, so that none
// ever waits for its screen.
#pragma once

#include "UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

class PeerTerminals
{
public:
    explicit PeerTerminals(const std::filesystem::path &home);
    // Asks every program to end (SIGTERM), waits up to five seconds, kills what is left and
    // reaps all.
    ~PeerTerminals();
    PeerTerminals(const PeerTerminals &) = delete;
    PeerTerminals &operator=(const PeerTerminals &) = delete;

    // Starts argv[0], found in /usr/bin, /bin or /usr/local/bin; its process id.
    pid_t Start(const std::vector<std::string> &argv);
    // Types text on the program's keyboard.
    void Type(pid_t pid, std::string_view text);
    // Bytes all of them drew on their screens so far.
    uint64_t ScreenBytes() const { return screenBytes_; }

private:
    void drain();

    std::filesystem::path home_;
    UniqueFd epoll_;
    UniqueFd wake_;
    std::map<pid_t, UniqueFd> screens_;
    std::atomic<uint64_t> screenBytes_ { 0 };
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

// True once process pid holds path open.
bool HoldsOpen(pid_t pid, const std::filesystem::path &path);
// Waits until every process holds its path open; false when the time ran out.
bool WaitHoldOpen(const std::vector<std::pair<pid_t, std::filesystem::path>> &holders,
    std::chrono::milliseconds limit);
