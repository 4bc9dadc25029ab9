#include "Ser2netServer.h"

#include "ScriptedServer.h"
#include "UniqueFd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace {

// A port of 127.0.0.1 held by sock, so that the system hands it to no one else until then.
uint16_t reservePort(UniqueFd &sock)
{
    sock = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return ntohs(BindLoopback(sock.get()).sin_port);
}

// True when a socket listens on 127.0.0.1:port, as the kernel's table says; connecting to find
// out would make ser2net open the device.
bool listening(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (address == local && state == "0A")
            return true;
    }
    return false;
}

} // namespace

Ser2netServer::~Ser2netServer()
{
    Stop();
}

std::string Ser2netServer::Serve(const std::string &device, Kind kind)
{
    reserved_.emplace_back();
    const uint16_t port = reservePort(reserved_.back());
    entries_.push_back({ device, kind, port });
    return (kind == Kind::Rfc2217 ? "rfc2217://127.0.0.1:" : "tcp://127.0.0.1:")
        + std::to_string(port);
}

void Ser2netServer::Start()
{
    const std::string config = (dir_.path() / "ser2net.yaml").string();
    {
        std::ofstream out(config);
        out << "%YAML 1.1\n---\n";
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry &e = entries_[i];
            out << "connection: &port" << i << "\n"
                << "  accepter: " << (e.kind == Kind::Rfc2217 ? "telnet(rfc2217),tcp," : "tcp,")
                << "127.0.0.1," << e.port << "\n"
                << "  connector: serialdev," << e.device << ",9600n81,local\n"
                << "  options:\n"
                << "    mdns: false\n"
                << "    chardelay: false\n"
                << "    dev-to-net-bufsize: 4096\n"
                << "    net-to-dev-bufsize: 4096\n";
        }
    }
    const std::string pidFile = (dir_.path() / "ser2net.pid").string();
    const std::string log = (dir_.path() / "ser2net.log").string();
    reserved_.clear();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char *argv[]
        = { "ser2net", "-n", "-u", "-c", config.c_str(), "-P", pidFile.c_str(), nullptr };
    const int error = posix_spawnp(
        &pid_, "ser2net", &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start ser2net: is it installed?");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const Entry &e : entries_) {
        while (!listening(e.port)) {
            if (::waitpid(pid_, nullptr, WNOHANG) != 0)
                pid_ = -1;
            if (pid_ < 0 || std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("ser2net does not listen; see " + log);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void Ser2netServer::Stop()
{
    if (pid_ < 0)
        return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) { }
    pid_ = -1;
}
