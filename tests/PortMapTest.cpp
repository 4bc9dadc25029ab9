// Port numbers to devices, and the list of ports present.

#include "PortMap.h"
#include "FakeSystem.h"
#include "PCommPosix.h"
#include "PtyDevice.h"
#include "ReaddirFault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

TEST(PortMap, FixedRangesAndTheMapFirst)
{
    TempDir map;
    fs::create_symlink("/dev/pts/42", map.path() / "com3");
    const std::pair<int32_t, std::optional<fs::path>> rows[] = {
        { 1, "/dev/ttyS0" },
        { 2, "/dev/ttyS1" },
        { 3, "/dev/pts/42" },
        { 99, "/dev/ttyS98" },
        { 100, "/dev/ttyUSB0" },
        { 107, "/dev/ttyUSB7" },
        { 199, "/dev/ttyUSB99" },
        { 200, "/dev/ttyACM0" },
        { 299, "/dev/ttyACM99" },
        { 300, std::nullopt },
        { 0, std::nullopt },
        { -1, std::nullopt },
    };
    for (const auto &[port, device] : rows) {
        std::error_code ec;
        EXPECT_EQ(pcomm::ResolvePort(port, map.path(), ec), device) << "COM" << port;
        EXPECT_FALSE(ec) << "COM" << port;
    }
}

TEST(PortMap, MapFolderFollowsXdgConfigHome)
{
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(pcomm::DefaultPortMapDir(), fs::path("/tmp/cfg/serialdesk/ports"));
    ::setenv("HOME", "/home/ann", 1);
    // A relative value is not valid and falls back to the home folder.
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(pcomm::DefaultPortMapDir(), fs::path("/home/ann/.config/serialdesk/ports"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(pcomm::DefaultPortMapDir(), fs::path("/home/ann/.config/serialdesk/ports"));
}

// Only "com" and the number as the port name writes it pins a number; the list and the opening
// of a port read every name alike.
TEST(PortMap, ListAndOpenReadLinkNamesAlike)
{
    struct Row
    {
        const char *link;
        std::optional<int32_t> looksLike; // the number a lenient reading would take
        bool pins;
    };
    const Row rows[] = {
        { "com7", 7, true },
        { "com320", 320, true },
        { "com07", 7, false },
        { "com0320", 320, false },
        { "COM7", 7, false },
        { "Com7", 7, false },
        { "com", std::nullopt, false },
        { "com0", 0, false },
        { "com-1", -1, false },
        { "com+7", 7, false },
        { "com7x", 7, false },
        { "com 7", 7, false },
        { "com2147483648", std::nullopt, false },
    };
    const FakeSystem sys; // no ports of its own: whatever is listed comes from the map
    for (const Row &row : rows) {
        SCOPED_TRACE(row.link);
        TempDir map;
        std::ofstream(map.path() / "device") << "";
        const fs::path device = fs::canonical(map.path() / "device");
        fs::create_symlink(device, map.path() / row.link);

        std::error_code ec;
        const auto listed = pcomm::ListPorts(map.path(), sys.tty(), sys.dev());
        EXPECT_EQ(listed.size(), row.pins ? 1u : 0u);
        for (const pcomm::PortInfo &port : listed)
            EXPECT_EQ(pcomm::ResolvePort(port.number, map.path(), ec), port.device)
                << "COM" << port.number;
        if (row.looksLike)
            EXPECT_EQ(pcomm::ResolvePort(*row.looksLike, map.path(), ec) == device, row.pins)
                << "COM" << *row.looksLike;
        EXPECT_FALSE(ec);
    }
}

// A map folder that cannot be read may hide a pin: the number must not fall back to the fixed
// ranges, in the list or when opening. Tests run as root, where permissions do not bind, so the
// folder is broken in ways that fail for root too.
TEST(PortMap, AMapThatCannotBeReadStopsTheNumber)
{
    struct Row
    {
        const char *what;
        std::function<void(const fs::path &map)> make;
        std::error_code error; // none: the map is simply not there
    };
    const Row rows[] = {
        { "map folder is a file", [](const fs::path &map) { std::ofstream(map) << ""; },
            std::make_error_code(std::errc::not_a_directory) },
        { "map folder is a link loop",
            [](const fs::path &map) { fs::create_directory_symlink(map.filename(), map); },
            std::make_error_code(std::errc::too_many_symbolic_link_levels) },
        { "links are loops",
            [](const fs::path &map) {
                fs::create_directory(map);
                for (int32_t port : { 7, 300 })
                    fs::create_symlink(pcomm::LinkName(port), map / pcomm::LinkName(port));
            },
            std::make_error_code(std::errc::too_many_symbolic_link_levels) },
        { "no map folder", [](const fs::path &) {}, {} },
        { "map folder is a dangling link",
            [](const fs::path &map) { fs::create_directory_symlink("nowhere", map); }, {} },
    };
    FakeSystem sys;
    sys.tty("ttyS6", "pnp0/00:01/00:01:0/00:01:0.6");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TempDir root;
        const fs::path map = root.path() / "ports";
        row.make(map);

        std::error_code ec;
        const auto com7 = pcomm::ResolvePort(7, map, ec);
        EXPECT_EQ(ec, row.error);
        EXPECT_EQ(com7.has_value(), !row.error);
        const auto listed = pcomm::ListPorts(map, sys.tty(), sys.dev());
        EXPECT_EQ(listed.size(), row.error ? 0u : 1u);
        // COM300 has no device by the ranges, so opening it reaches no real port either way.
        EXPECT_EQ(pcomm::PosixBackend(map).open(300), row.error ? SIO_MAPERROR : SIO_NODEVICE);
    }
}

// A folder that fails part-way through: the list keeps what it read and throws nothing (it runs
// inside the settings dialog's show event).
TEST(PortMap, AFolderThatFailsPartWayIsReadAsFarAsItGoes)
{
    FakeSystem sys;
    sys.tty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0");
    sys.tty("ttyUSB1", "pci0/usb1/1-2/1-2:1.0/ttyUSB1");
    TempDir map;
    PtyDevice pty;
    PinPort(map.path(), 3, pty.slavePath());
    PinPort(map.path(), 4, pty.slavePath());
    const std::set<int32_t> all = { 3, 4, 100, 101 };

    struct Row
    {
        const char *what;
        fs::path failing;
        std::set<int32_t> fromOther; // read in full
    };
    const Row rows[] = {
        { "tty class folder", sys.tty(), { 3, 4 } },
        { "map folder", map.path(), { 100, 101 } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<pcomm::PortInfo> listed;
        {
            ReaddirFault fault(row.failing, 1, EIO);
            ASSERT_NO_THROW(listed = pcomm::ListPorts(map.path(), sys.tty(), sys.dev()));
        }
        std::set<int32_t> numbers;
        for (const pcomm::PortInfo &port : listed)
            numbers.insert(port.number);
        // The one name read from the failing folder counts too.
        EXPECT_EQ(numbers.size(), row.fromOther.size() + 1);
        EXPECT_TRUE(std::includes(all.begin(), all.end(), numbers.begin(), numbers.end()));
        EXPECT_TRUE(std::includes(
            numbers.begin(), numbers.end(), row.fromOther.begin(), row.fromOther.end()));
    }
}

TEST(PortMap, ListsPresentPortsWithTheirDescription)
{
    FakeSystem sys;
    sys.tty("ttyS0", "pnp0/00:01/00:01:0/00:01:0.0");
    sys.tty("ttyS3", "platform/serial8250/serial8250:0/serial8250:0.3");
    sys.usb("pci0/usb1/1-1", "FT232R USB UART", "FTDI");
    sys.tty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0");
    sys.usb("pci0/usb1/1-2", "", "Arduino");
    sys.tty("ttyACM0", "pci0/usb1/1-2/1-2:1.0");
    sys.tty("ttyACM1", "pci0/usb1/1-4/1-4:1.0");
    sys.tty("ttyUSB1", "pci0/usb1/1-3/1-3:1.0/ttyUSB1", false);
    fs::create_directories(sys.tty() / "tty5");

    TempDir map;
    PtyDevice pty;
    fs::create_symlink(pty.slavePath(), map.path() / "com3");
    // A pinned number wins over the range, also when its device is gone.
    fs::create_symlink(map.path() / "gone", map.path() / "com201");
    std::ofstream(map.path() / "notes.txt") << "";
    // A network port is listed as the map names it, without asking the network.
    fs::create_symlink("rfc2217://lab-pi:7001", map.path() / "com50");
    fs::create_symlink("rfc2217://lab-pi", map.path() / "com51");

    const auto ports = pcomm::ListPorts(map.path(), sys.tty(), sys.dev());
    std::vector<std::tuple<int32_t, fs::path, std::string>> got;
    for (const auto &p : ports)
        got.emplace_back(p.number, p.device, p.description);
    const decltype(got) expected = {
        { 1, sys.dev() / "ttyS0", "" },
        { 3, fs::path(pty.slavePath()), "" },
        { 50, "rfc2217://lab-pi:7001", "" },
        { 100, sys.dev() / "ttyUSB0", "FTDI FT232R USB UART (0403:6001)" },
        { 200, sys.dev() / "ttyACM0", "Arduino (0403:6001)" },
    };
    EXPECT_EQ(got, expected);
}

// The URL a link names: only what the network back end can open, so that a typing error is told
// apart from a port that does not answer.
TEST(PortMap, ANetworkPortIsALinkToItsUrl)
{
    using Protocol = pcomm::PortUrl::Protocol;
    struct Row
    {
        const char *text;
        std::optional<std::tuple<Protocol, std::string, uint16_t>> url;
    };
    const Row rows[] = {
        { "rfc2217://lab-pi:7001", std::tuple(Protocol::Rfc2217, "lab-pi", 7001) },
        { "RFC2217://Lab-Pi.local:7001", std::tuple(Protocol::Rfc2217, "Lab-Pi.local", 7001) },
        { "tcp://127.0.0.1:2000", std::tuple(Protocol::Tcp, "127.0.0.1", 2000) },
        { "rfc2217://[::1]:65535", std::tuple(Protocol::Rfc2217, "::1", 65535) },
        { "rfc2217://lab-pi", std::nullopt },
        { "rfc2217://lab-pi:", std::nullopt },
        { "rfc2217://lab-pi:0", std::nullopt },
        { "rfc2217://lab-pi:65536", std::nullopt },
        { "rfc2217://lab-pi:+7001", std::nullopt },
        { "rfc2217://lab-pi: 7001", std::nullopt },
        { "rfc2217://lab-pi:7001/", std::nullopt },
        { "rfc2217://:7001", std::nullopt },
        { "rfc2217://ann@lab-pi:7001", std::nullopt },
        { "rfc2217://::1:7001", std::nullopt },
        { "rfc2217://[lab-pi]:7001", std::nullopt },
        { "telnet://lab-pi:7001", std::nullopt },
        { "/dev/ttyUSB0", std::nullopt },
    };
    TempDir map;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<pcomm::PortUrl> url = pcomm::ParsePortUrl(row.text);
        ASSERT_EQ(url.has_value(), row.url.has_value());
        if (url)
            EXPECT_EQ(std::tuple(url->protocol, url->host, url->port), *row.url);

        // The link keeps the text as written; one that looks like a URL and is none stops the
        // number, as an unreadable link does.
        fs::remove(map.path() / "com9");
        fs::create_symlink(row.text, map.path() / "com9");
        std::error_code ec;
        const std::optional<fs::path> target = pcomm::ResolvePort(9, map.path(), ec);
        const bool urlLike = std::string_view(row.text).find("://") != std::string_view::npos;
        if (url) {
            EXPECT_EQ(target, fs::path(row.text));
        } else if (urlLike) {
            EXPECT_EQ(ec, std::errc::invalid_argument);
            EXPECT_EQ(pcomm::PosixBackend(map.path()).open(9), SIO_MAPERROR);
        }
    }
}

// A device named on the command line: the number the rules give it, or a pin of this run ahead
// of the map folder, which stays as it was.
TEST(PortMap, ADeviceGetsItsNumberOrAPinOfThisRun)
{
    FakeSystem sys;
    sys.usb("pci0/usb1/1-1", "FT232R USB UART", "FTDI");
    sys.tty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0");
    sys.tty("ttyUSB1", "pci0/usb1/1-2/1-2:1.0/ttyUSB1");
    TempDir map;
    const fs::path pinned = map.path() / "pinned";
    std::ofstream(pinned) << "";
    PinPort(map.path(), 3, pinned);
    PinPort(map.path(), 5, sys.dev() / "ttyUSB0");
    PinPort(map.path(), 101, map.path() / "elsewhere");
    PinPort(map.path(), 300, map.path() / "taken");
    PtyDevice pty;
    PtyDevice other;

    const std::pair<fs::path, std::optional<int32_t>> rows[] = {
        { pinned, 3 },
        { map.path() / "." / "pinned", 3 },
        // Both the map and the range lead there: the lowest number.
        { sys.dev() / "ttyUSB0", 5 },
        // The map gives its range number to another device.
        { sys.dev() / "ttyUSB1", std::nullopt },
        { pty.slavePath(), std::nullopt },
    };
    for (const auto &[device, number] : rows)
        EXPECT_EQ(pcomm::NumberOfDevice(device, map.path(), sys.dev()), number) << device;

    EXPECT_EQ(pcomm::PinForThisRun(pty.slavePath(), map.path()), 301);
    EXPECT_EQ(pcomm::PinForThisRun(other.slavePath(), map.path()), 302);
    EXPECT_EQ(pcomm::NumberOfDevice(pty.slavePath(), map.path(), sys.dev()), 301);
    std::error_code ec;
    EXPECT_EQ(pcomm::ResolvePort(302, map.path(), ec), fs::path(other.slavePath()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(map.path() / "com301")));

    std::vector<std::pair<int32_t, fs::path>> listed;
    for (const auto &p : pcomm::ListPorts(map.path(), sys.tty(), sys.dev()))
        listed.emplace_back(p.number, p.device);
    const decltype(listed) expected = {
        { 3, pinned },
        { 5, sys.dev() / "ttyUSB0" },
        { 100, sys.dev() / "ttyUSB0" },
        { 301, pty.slavePath() },
        { 302, other.slavePath() },
    };
    EXPECT_EQ(listed, expected);

    // The pin comes first: a link made later for the same number does not take it over.
    PinPort(map.path(), 301, pinned);
    EXPECT_EQ(pcomm::ResolvePort(301, map.path(), ec), fs::path(pty.slavePath()));
}

} // namespace
