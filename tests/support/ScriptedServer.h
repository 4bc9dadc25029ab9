// A TCP server on 127.0.0.1 that plays a script on its one connection, for tests and benchmarks
// that need a server misbehaving as ser2net does not, or one that is not the bottleneck.
#pragma once

#include "UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <netinet/in.h>
#include <string>
#include <thread>

// Binds sock to a port of 127.0.0.1 that the system picks, and returns that address. Throws
// when it cannot.
sockaddr_in BindLoopback(int sock);

// Bytes by value, for telnet sequences.
std::string Bytes(std::initializer_list<int> values);

// What ser2net 4 sends when a client connects: SGA both ways, BINARY both ways, DO COM-PORT.
extern const std::string Ser2netGreeting;

class ScriptedServer
{
public:
    using Script = std::function<void(ScriptedServer &, int fd)>;

    // Listens at once; the script runs on a thread of its own once a client connects, and the
    // connection closes when it returns.
    explicit ScriptedServer(Script script);
    // Tells the script to end (stopping() turns true) and waits for it.
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    bool stopping() const { return stop_; }

    // Sends everything, unless the client leaves or the test ends first.
    void send(int fd, const std::string &out);
    // Answers each COM-PORT command as ser2net does, with its own value, until count were
    // answered (or for ever), while the client is connected, the test runs and nobody set
    // release; each batch of commands that came together is answered delay after it came.
    // Counts every byte the client sent, and the batches in turns.
    void answer(int fd, int count = -1, std::chrono::milliseconds delay = {});
    // The next COM-PORT command the client sends (its code and value, without the framing),
    // left unanswered; empty when the client leaves or the test ends.
    std::string command(int fd);
    // Answers a command that command() gave, as answer() would.
    void reply(int fd, const std::string &command);
    // Waits until the test ends or the client leaves.
    void idle(int fd);

    std::atomic<bool> blocked { false }; // a send found no room: the client holds back
    std::atomic<size_t> received { 0 };
    std::atomic<int> turns { 0 };
    std::atomic<bool> release { false };

private:
    UniqueFd listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_ { false };
    // Reads from the client into pending_; false when it left or the test ends.
    bool receive(int fd);
    // Takes the first whole COM-PORT command out of pending_, or gives an empty text.
    std::string takeCommand();

    std::string pending_;
    std::thread thread_;
};
