// Port numbers and the devices behind them.
//
// A port number becomes a device path by a fixed rule that does not depend on what is plugged in
// or in which order:
//   1. the map folder: a link named com<N> pins port N to any device, for example
//      com3 -> /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0;
//   2. otherwise fixed ranges: COM1..COM99 are /dev/ttyS0..ttyS98 (COM1 = ttyS0, as on a PC's
//      chassis), COM100..COM199 are /dev/ttyUSB0..99, COM200..COM299 are /dev/ttyACM0..99.
// Other devices are reachable through the map, or for one run of the program through a pin made
// from its command line.
//
// A link may name a network port instead of a device: its target is then the URL itself,
// com50 -> rfc2217://lab-pi:7001 (made with ln -s rfc2217://lab-pi:7001 com50), or
// tcp://HOST:PORT for a port that carries raw bytes and no settings. Nothing on the file system
// is behind such a target; it is never followed.
//
// File system errors are results here, never exceptions: the settings dialog calls these from its
// event handlers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pcomm {

// $XDG_CONFIG_HOME/serialdesk, or ~/.config/serialdesk: the program's own files.
std::filesystem::path DefaultConfigDir();

// $XDG_CONFIG_HOME/serialdesk/ports, or ~/.config/serialdesk/ports.
std::filesystem::path DefaultPortMapDir();

// The name of the link that pins a port number: "com" and the number in decimal, lower case,
// without leading zeros (com7, com320). A link of any other name (com07, COM7, com7x) pins
// nothing: ListPorts leaves it out and ResolvePort never reads it, so the list never offers a
// number that opens something else.
std::string LinkName(int32_t port);

// A network port: the target of a map link that names one.
struct PortUrl
{
    enum class Protocol { Rfc2217, Tcp };
    Protocol protocol = Protocol::Rfc2217;
    std::string host; // a name, an IPv4 address, or an IPv6 address without its brackets
    uint16_t port = 0;
};

// "rfc2217://HOST:PORT" or "tcp://HOST:PORT" (the scheme in any case, HOST an IPv6 address in
// brackets, PORT 1..65535), nothing more; otherwise nothing. Also for a port named on a command
// line: the result is what the network back end opens.
std::optional<PortUrl> ParsePortUrl(std::string_view text);

// Pins a port number to device for the life of this process, without touching the map folder:
// for a device (or a network port's URL) named on the command line that no rule numbers (a
// pseudo-terminal). Such a pin
// comes first, before the map folder. The number is the first beyond the fixed ranges that
// neither the map folder nor another pin of this run holds; it is returned.
int32_t PinForThisRun(const std::filesystem::path &device, const std::filesystem::path &mapDir);

// The number that leads to device as opening a port resolves it (a pin of this run, a link in
// the map folder, the fixed ranges), the lowest when several do; nothing when none does. A
// network port's URL is found by what it names (the same scheme, host and port).
std::optional<int32_t> NumberOfDevice(const std::filesystem::path &device,
    const std::filesystem::path &mapDir, const std::filesystem::path &devDir = "/dev");

// The device path for a port number, or nothing when the rule gives none; for a link that names
// a network port, the URL as the link holds it (ParsePortUrl reads it). Does not check that
// the device exists. Only a map folder or link that is not there leaves a number to the fixed
// ranges: when the folder cannot be read (it is a file, a link loop, unreadable) or the link
// cannot be followed, this gives nothing and sets ec, since the number may be pinned there; so
// does a link whose target has the form of a URL (it holds "://") but is not a valid one.
// devDir stands in for /dev in the fixed ranges, for tests.
std::optional<std::filesystem::path> ResolvePort(int32_t port, const std::filesystem::path &mapDir,
    std::error_code &ec, const std::filesystem::path &devDir = "/dev");

// What opening a port number resolves to, and how.
struct PortTarget
{
    std::filesystem::path device; // or the URL of a network port
    bool pinned = false; // by a pin of this run or a link in the map folder, not the fixed ranges
    bool network = false; // device is the URL of a network port
    bool operator==(const PortTarget &) const = default;
};

// ResolvePort with how the number leads there.
std::optional<PortTarget> ResolveTarget(int32_t port, const std::filesystem::path &mapDir,
    std::error_code &ec, const std::filesystem::path &devDir = "/dev");

// Whether now leads the way gone did when the port was opened, so that reopening it after its
// device went away opens that device and no other: a pinned number through its pin again,
// wherever the pin now points; a number of the fixed ranges to the same path, and only while no
// pin has taken the number.
bool LeadsBack(const PortTarget &gone, const PortTarget &now);

// Whether a reopen the way gone led waits for a pin that is not there: gone came through a pin,
// and port, resolved through mapDir, has none now. False while the folder cannot be read.
bool WaitsForPin(int32_t port, const PortTarget &gone, const std::filesystem::path &mapDir);

struct PortInfo
{
    int32_t number;
    std::filesystem::path device; // or the URL of a network port
    std::string description; // e.g. the USB product string; empty when the system has none
};

// The port as ListPorts lists it now, or nothing when ListPorts leaves it out: one number judged
// alone, for a name typed in the settings dialog.
std::optional<PortInfo> FindPort(int32_t port, const std::filesystem::path &mapDir,
    const std::filesystem::path &sysClassTty = "/sys/class/tty",
    const std::filesystem::path &devDir = "/dev");

// The ports present now, by number: FindPort for every number that a device in sysClassTty or a
// link in the map folder names. That is every map entry whose device exists, every map entry
// that names a network port (listed without asking the network), and every device of the fixed
// ranges that the kernel backs with hardware (phantom on-board UARTs left out); a
// number whose link cannot be read is left out, and a folder is read as far as it can be.
// sysClassTty and devDir are parameters so that tests can build a tree of their own.
std::vector<PortInfo> ListPorts(const std::filesystem::path &mapDir,
    const std::filesystem::path &sysClassTty = "/sys/class/tty",
    const std::filesystem::path &devDir = "/dev");

} // namespace pcomm
