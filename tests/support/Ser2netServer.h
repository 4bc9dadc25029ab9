// ser2net run by a test or a benchmark, never the system's service: its own YAML configuration
// and pid file in a temporary folder, in the foreground (-n), without UUCP locks (-u), listening
// on 127.0.0.1 only, on ports held free for it until it starts.
#pragma once

#include "PtyDevice.h"
#include "UniqueFd.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class Ser2netServer
{
public:
    enum class Kind { Rfc2217, Tcp };

    Ser2netServer() = default;
    // Stops the server.
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer &) = delete;
    Ser2netServer &operator=(const Ser2netServer &) = delete;

    // Serves device (a pseudo-terminal's slave) on a port of its own once started; returns the
    // URL a port map link names it by.
    std::string Serve(const std::string &device, Kind kind = Kind::Rfc2217);
    // Starts the server, on the same ports as before when it was stopped, and returns once it
    // listens on every one. Throws when it does not.
    void Start();
    // Ends the server and waits for it: every connection closes.
    void Stop();

private:
    struct Entry
    {
        std::string device;
        Kind kind;
        uint16_t port;
    };

    TempDir dir_;
    std::vector<Entry> entries_;
    std::vector<UniqueFd> reserved_; // released for ser2net when it starts
    pid_t pid_ = -1;
};
