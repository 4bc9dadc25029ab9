#include "PortMap.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pcomm {
namespace {

// Reads "<prefix><digits>" and returns the number, or -1.
int32_t numberAfter(const std::string &name, std::string_view prefix)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    int32_t n = -1;
    const char *first = name.data() + prefix.size();
    const char *last = name.data() + name.size();
    auto [ptr, ec] = std::from_chars(first, last, n);
    return ec == std::errc() && ptr == last && n >= 0 ? n : -1;
}

struct Range
{
    std::string_view device;
    int32_t firstPort;
    int32_t firstDevice;
    int32_t count;
};

constexpr Range ranges[] = {
    { "ttyS", 1, 0, 99 },
    { "ttyUSB", 100, 0, 100 },
    { "ttyACM", 200, 0, 100 },
};

// The port number the fixed ranges give a device name such as ttyUSB3, or -1.
int32_t portOfDevice(const std::string &name)
{
    for (const Range &r : ranges) {
        int32_t n = numberAfter(name, r.device);
        if (n >= r.firstDevice && n < r.firstDevice + r.count)
            return r.firstPort + n - r.firstDevice;
    }
    return -1;
}

// The port a map entry pins, or -1: only a name that LinkName would give counts.
int32_t pinnedPort(const std::string &name)
{
    const int32_t port = numberAfter(name, "com");
    return port > 0 && LinkName(port) == name ? port : -1;
}

std::string firstLine(const fs::path &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// The USB product string of a tty, found on the USB device above its interface.
std::string describe(const fs::path &sysClassTty, const std::string &name)
{
    std::error_code ec;
    fs::path dev = fs::canonical(sysClassTty / name / "device", ec);
    for (; !ec && !dev.empty() && dev != dev.root_path(); dev = dev.parent_path()) {
        if (fs::exists(dev / "idVendor", ec)) {
            std::string product = firstLine(dev / "product");
            return product.empty() ? firstLine(dev / "manufacturer") : product;
        }
    }
    return {};
}

// True when the kernel backs the tty with hardware. Legacy UART slots that were probed but hold
// nothing hang off the catch-all serial8250 platform device.
bool isPresent(const fs::path &sysClassTty, const std::string &name)
{
    std::error_code ec;
    fs::path dev = fs::canonical(sysClassTty / name / "device", ec);
    if (ec)
        return false;
    for (const fs::path &part : dev)
        if (part == "serial8250")
            return false;
    return true;
}

} // namespace

fs::path DefaultPortMapDir()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path config;
    if (xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd *pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : "/";
        }
        config = fs::path(home) / ".config";
    }
    return config / "serialdesk" / "ports";
}

std::string LinkName(int32_t port)
{
    return "com" + std::to_string(port);
}

std::optional<fs::path> ResolvePort(int32_t port, const fs::path &mapDir)
{
    if (port <= 0)
        return std::nullopt;
    std::error_code ec;
    const fs::path link = mapDir / LinkName(port);
    const fs::file_type type = fs::symlink_status(link, ec).type();
    if (type == fs::file_type::symlink) {
        const fs::path target = mapDir / fs::read_symlink(link, ec);
        return ec ? link : fs::weakly_canonical(target, ec);
    }
    if (type != fs::file_type::not_found && !ec)
        return link;
    for (const Range &r : ranges)
        if (port >= r.firstPort && port < r.firstPort + r.count)
            return fs::path("/dev") / (std::string(r.device) + std::to_string(port - r.firstPort + r.firstDevice));
    return std::nullopt;
}

std::vector<PortInfo> ListPorts(const fs::path &mapDir, const fs::path &sysClassTty,
    const fs::path &devDir)
{
    std::map<int32_t, PortInfo> found;
    std::error_code ec;

    for (const auto &entry : fs::directory_iterator(sysClassTty, ec)) {
        const std::string name = entry.path().filename().string();
        const int32_t port = portOfDevice(name);
        if (port > 0 && isPresent(sysClassTty, name) && fs::exists(devDir / name, ec))
            found[port] = { port, devDir / name, describe(sysClassTty, name) };
    }

    // Pinned numbers win over the fixed ranges.
    for (const auto &entry : fs::directory_iterator(mapDir, ec)) {
        const int32_t port = pinnedPort(entry.path().filename().string());
        if (port <= 0)
            continue;
        fs::path target = fs::canonical(entry.path(), ec);
        if (ec) {
            found.erase(port);
            continue;
        }
        found[port] = { port, target, describe(sysClassTty, target.filename().string()) };
    }

    std::vector<PortInfo> ports;
    for (auto &[number, info] : found)
        ports.push_back(std::move(info));
    return ports;
}

} // namespace pcomm
