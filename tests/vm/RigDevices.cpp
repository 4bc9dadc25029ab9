#include "RigDevices.h"

#include "BackendRules.h"
#include "Echo.h"
#include "LinuxSpeed.h"
#include "TestUtil.h"

#include <cstdio>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool InRig()
{
    std::ifstream in("/proc/cmdline");
    std::string word;
    while (in >> word)
        if (word == "serialdesk-rig")
            return true;
    return false;
}

namespace {

// Megabytes each way of the adapter's bulk test: RIG_BULK_MIB on the kernel's command line.
int64_t bulkBytes()
{
    const char *mib = std::getenv("RIG_BULK_MIB");
    return (mib ? std::atoll(mib) : 16) << 20;
}

} // namespace

std::vector<RigDevice> RigDevices()
{
    // What each driver takes was measured on Debian 12's kernel 6.1 under QEMU 7.2.
    std::vector<RigDevice> devices { { .name = "Pty", .path = {}, .port = 1, .fastSpeed = 921600,
        .fastest = SIO_MAX_SPEED, .baudBase = 0, .dataBits = { 8 }, .parity = false, .modemLines = false,
        .loopback = false, .pluggable = true, .bulkBytes = 1 << 20 } };
    if (InRig()) {
        // 1.8432 MHz clock: 115,200 bit/s at most; anything faster falls back to 9600.
        devices.push_back({ .name = "Uart16550", .path = "/dev/ttyS1", .port = 2,
            .fastSpeed = 115200, .fastest = 115200, .baudBase = 115200, .dataBits = { 5, 6, 7, 8 }, .parity = true,
            .modemLines = true,
            .loopback = true, .pluggable = false, .bulkBytes = 0 });
        // ftdi_sio puts back the old size for 6 data bits, and keeps 5 for the chip's bit-bang
        // mode. It reports mark and space parity as taken also where the adapter refused them
        // (QEMU's does), and only logs "ftdi_set_termios FAILED to set databits/stopbits/parity".
        devices.push_back({ .name = "Ftdi", .path = "/dev/ttyUSB0", .port = 100,
            .fastSpeed = 3'000'000, .fastest = 3'000'000, .baudBase = 0, .dataBits = { 5, 7, 8 }, .parity = true,
            .modemLines = true,
            .loopback = false, .pluggable = true, .bulkBytes = bulkBytes() });
    }
    return devices;
}

bool RigDevice::Takes(int32_t speed) const
{
    return speed <= fastest
        && (baudBase == 0 || pcomm::SpeedTook(pcomm::UartSpeed(baudBase, speed), speed));
}

std::vector<RigDevice> RigDevicesWhere(bool RigDevice::*property)
{
    std::vector<RigDevice> devices;
    for (const RigDevice &device : RigDevices())
        if (device.*property)
            devices.push_back(device);
    return devices;
}

void RigRequest(const char *request)
{
    std::fflush(stdout);
    // One write, so that the line reaches the console whole.
    const std::string line = std::string("@@rig ") + request + "\n";
    (void)::write(STDOUT_FILENO, line.data(), line.size());
}

DeviceSide::DeviceSide(const RigDevice &device, ConfigHome &home) : device_(device)
{
    if (!device_.path.empty()) {
        // A test before may have left the adapter pulled out.
        if (device_.pluggable && !fs::exists(device_.path))
            Plug();
        return;
    }
    pty_ = std::make_unique<PtyDevice>();
    home.pin(device_.port, pty_->slavePath());
    stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    echo_ = std::thread([master = pty_->master(), stop = stop_.get()] {
        Echo echo(master);
        for (;;) {
            pollfd p[] = { { master, echo.Events(), 0 }, { stop, POLLIN, 0 } };
            if (::poll(p, 2, -1) < 0 && errno != EINTR)
                return;
            if (p[1].revents)
                return;
            // Until the port is opened the slave side is held by PtyDevice alone; an error on
            // the master then only means that nobody reads.
            if (p[0].revents && !echo.Pump())
                std::this_thread::sleep_for(1ms);
        }
    });
}

DeviceSide::~DeviceSide()
{
    stopEcho();
}

void DeviceSide::stopEcho()
{
    if (!echo_.joinable())
        return;
    const uint64_t one = 1;
    (void)::write(stop_.get(), &one, sizeof one);
    echo_.join();
}

std::string DeviceSide::Path() const
{
    return pty_ ? pty_->slavePath() : device_.path;
}

bool DeviceSide::Unplug()
{
    if (pty_) {
        stopEcho();
        pty_->hangUp();
        return true;
    }
    RigRequest("unplug");
    return Eventually([&] { return !fs::exists(device_.path); }, 15s);
}

bool DeviceSide::Plug()
{
    if (pty_)
        return false;
    RigRequest("plug");
    return Eventually([&] { return fs::exists(device_.path); }, 20s);
}
