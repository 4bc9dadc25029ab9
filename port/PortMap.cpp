#include "PortMap.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <pwd.h>
#include <set>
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

// The first number no fixed range gives.
constexpr int32_t firstUnranged = [] {
    int32_t end = 0;
    for (const Range &r : ranges)
        end = std::max(end, r.firstPort + r.count);
    return end;
}();

// Pins of this run, by number. Read wherever a number is resolved, which may be any thread.
struct RunPins
{
    std::mutex lock;
    std::map<int32_t, fs::path> devices;
};

RunPins &runPins()
{
    static RunPins pins;
    return pins;
}

std::optional<fs::path> runPin(int32_t port)
{
    RunPins &pins = runPins();
    std::lock_guard guard(pins.lock);
    const auto it = pins.devices.find(port);
    return it == pins.devices.end() ? std::nullopt : std::optional(it->second);
}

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

// The names in a folder, as far as it can be read.
std::vector<std::string> namesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// The numbers pinned for this run or in the map folder (as far as it can be read).
std::set<int32_t> pinnedNumbers(const fs::path &mapDir)
{
    std::set<int32_t> numbers;
    {
        RunPins &pins = runPins();
        std::lock_guard guard(pins.lock);
        for (const auto &entry : pins.devices)
            numbers.insert(entry.first);
    }
    for (const std::string &name : namesIn(mapDir))
        if (const int32_t port = pinnedPort(name); port > 0)
            numbers.insert(port);
    return numbers;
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

// What the USB device above a tty's interface says it is: maker, product and vendor:product
// numbers, "FTDI FT232R USB UART (0403:6001)"; the maker is left out where the product names it.
std::string describe(const fs::path &sysClassTty, const std::string &name)
{
    std::error_code ec;
    fs::path dev = fs::canonical(sysClassTty / name / "device", ec);
    for (; !ec && !dev.empty() && dev != dev.root_path(); dev = dev.parent_path()) {
        if (!fs::exists(dev / "idVendor", ec))
            continue;
        const std::string maker = firstLine(dev / "manufacturer");
        const std::string product = firstLine(dev / "product");
        std::string text = product.rfind(maker, 0) == 0 ? product
            : product.empty()                            ? maker
                                                         : maker + " " + product;
        const std::string vendor = firstLine(dev / "idVendor");
        const std::string model = firstLine(dev / "idProduct");
        if (!vendor.empty() && !model.empty())
            text += (text.empty() ? "(" : " (") + vendor + ":" + model + ")";
        return text;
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

using Target = PortTarget;

bool caseInsensitivePrefix(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != prefix[i])
            return false;
    }
    return true;
}

// Host names are not case sensitive; the scheme was read in any case already.
bool sameUrl(const PortUrl &a, const PortUrl &b)
{
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
            [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    return a.protocol == b.protocol && a.port == b.port && lower(a.host) == lower(b.host);
}

std::optional<Target> resolve(
    int32_t port, const fs::path &mapDir, const fs::path &devDir, std::error_code &ec)
{
    ec.clear();
    if (port <= 0)
        return std::nullopt;
    if (std::optional<fs::path> pinned = runPin(port)) {
        const bool network = ParsePortUrl(pinned->native()).has_value();
        return Target { std::move(*pinned), true, network };
    }
    const fs::path link = mapDir / LinkName(port);
    const fs::file_status status = fs::symlink_status(link, ec);
    // Only a missing folder or entry leaves the number to the ranges: any other failure may hide
    // a pin, and the ranges would then open some other device.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return std::nullopt;
    if (status.type() == fs::file_type::symlink) {
        const fs::path target = fs::read_symlink(link, ec);
        if (ec)
            return std::nullopt;
        if (target.native().find("://") != std::string::npos) {
            // Meant as a network port: a typing error must not make it a relative path.
            if (!ParsePortUrl(target.native())) {
                ec = std::make_error_code(std::errc::invalid_argument);
                return std::nullopt;
            }
            return Target { target, true, true };
        }
        // A target that does not exist is fine (an adapter unplugged); one that cannot be
        // followed (a loop) is not.
        fs::path device = fs::weakly_canonical(mapDir / target, ec);
        if (ec)
            return std::nullopt;
        return Target { std::move(device), true };
    }
    if (fs::exists(status))
        return Target { link, true };
    ec.clear();
    for (const Range &r : ranges)
        if (port >= r.firstPort && port < r.firstPort + r.count)
            return Target { devDir
                    / (std::string(r.device) + std::to_string(port - r.firstPort + r.firstDevice)),
                false };
    return std::nullopt;
}

} // namespace

fs::path DefaultConfigDir()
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
    return config / "serialdesk";
}

fs::path DefaultPortMapDir()
{
    return DefaultConfigDir() / "ports";
}

std::string LinkName(int32_t port)
{
    return "com" + std::to_string(port);
}

std::optional<PortUrl> ParsePortUrl(std::string_view text)
{
    PortUrl url;
    if (caseInsensitivePrefix(text, "rfc2217://")) {
        text.remove_prefix(10);
    } else if (caseInsensitivePrefix(text, "tcp://")) {
        url.protocol = PortUrl::Protocol::Tcp;
        text.remove_prefix(6);
    } else {
        return std::nullopt;
    }
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (host.find(':') == std::string_view::npos)
            return std::nullopt;
    } else if (host.find_first_of("[]:") != std::string_view::npos) {
        return std::nullopt;
    }
    // A host name is letters, digits, dots and hyphens; an IPv6 address hex digits, colons and
    // dots. Anything else (a path, a user, spaces) is no address this program can use.
    const bool hostChars = std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == ':' || c == '_';
    });
    uint32_t number = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (host.empty() || !hostChars || port.empty() || error != std::errc()
        || end != port.data() + port.size() || number == 0 || number > 65535)
        return std::nullopt;
    url.host = host;
    url.port = uint16_t(number);
    return url;
}

int32_t PinForThisRun(const fs::path &device, const fs::path &mapDir)
{
    RunPins &pins = runPins();
    std::lock_guard guard(pins.lock);
    int32_t port = firstUnranged;
    std::error_code ec;
    while (pins.devices.count(port) || fs::exists(fs::symlink_status(mapDir / LinkName(port), ec)))
        ++port;
    // A URL is no path: made absolute it would name a file.
    pins.devices[port] = ParsePortUrl(device.native()) ? device : fs::absolute(device);
    return port;
}

std::optional<int32_t> NumberOfDevice(
    const fs::path &device, const fs::path &mapDir, const fs::path &devDir)
{
    std::error_code ec;
    std::set<int32_t> candidates = pinnedNumbers(mapDir);
    if (const std::optional<PortUrl> url = ParsePortUrl(device.native())) {
        for (const int32_t port : candidates) {
            const std::optional<Target> target = resolve(port, mapDir, devDir, ec);
            if (target && target->network && sameUrl(*ParsePortUrl(target->device.native()), *url))
                return port;
        }
        return std::nullopt;
    }
    const fs::path wanted = fs::weakly_canonical(fs::absolute(device, ec), ec);
    if (ec)
        return std::nullopt;
    if (wanted.parent_path() == fs::weakly_canonical(devDir, ec))
        if (const int32_t port = portOfDevice(wanted.filename().string()); port > 0)
            candidates.insert(port);
    for (const int32_t port : candidates) {
        const std::optional<Target> target = resolve(port, mapDir, devDir, ec);
        if (target && fs::weakly_canonical(target->device, ec) == wanted && !ec)
            return port;
    }
    return std::nullopt;
}

std::optional<fs::path> ResolvePort(
    int32_t port, const fs::path &mapDir, std::error_code &ec, const fs::path &devDir)
{
    const std::optional<Target> target = resolve(port, mapDir, devDir, ec);
    return target ? std::optional(target->device) : std::nullopt;
}

std::optional<PortTarget> ResolveTarget(
    int32_t port, const fs::path &mapDir, std::error_code &ec, const fs::path &devDir)
{
    return resolve(port, mapDir, devDir, ec);
}

bool LeadsBack(const PortTarget &gone, const PortTarget &now)
{
    return gone.pinned ? now.pinned : !now.pinned && now.device == gone.device;
}

bool WaitsForPin(int32_t port, const PortTarget &gone, const fs::path &mapDir)
{
    if (!gone.pinned)
        return false;
    std::error_code ec;
    const std::optional<Target> now = resolve(port, mapDir, "/dev", ec);
    return !ec && !(now && now->pinned);
}

std::optional<PortInfo> FindPort(
    int32_t port, const fs::path &mapDir, const fs::path &sysClassTty, const fs::path &devDir)
{
    // A pinned device that exists, or a device of the fixed ranges that exists and is backed by
    // hardware.
    std::error_code ec;
    const std::optional<Target> target = resolve(port, mapDir, devDir, ec);
    if (!target)
        return std::nullopt;
    if (target->network)
        return PortInfo { port, target->device, {} };
    const std::string name = target->device.filename().string();
    if (!(target->pinned || isPresent(sysClassTty, name)) || !fs::exists(target->device, ec))
        return std::nullopt;
    return PortInfo { port, target->device, describe(sysClassTty, name) };
}

std::vector<PortInfo> ListPorts(
    const fs::path &mapDir, const fs::path &sysClassTty, const fs::path &devDir)
{
    // The candidates: every device of the fixed ranges the system knows and every pinned number.
    // Each is then judged on its own, exactly as opening it would resolve it.
    std::set<int32_t> numbers = pinnedNumbers(mapDir);
    for (const std::string &name : namesIn(sysClassTty))
        if (const int32_t port = portOfDevice(name); port > 0)
            numbers.insert(port);

    std::vector<PortInfo> ports;
    for (const int32_t port : numbers)
        if (std::optional<PortInfo> info = FindPort(port, mapDir, sysClassTty, devDir))
            ports.push_back(std::move(*info));
    return ports;
}

} // namespace pcomm
