#include "RigDevices.h"

#include "BackendRules.h"
#include "Echo.h"
#include "LinuxSpeed.h"
#include "TestUtil.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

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

// What g_serial says it is: the gadget framework's maker, "Linux <release> with <controller>".
std::string gadgetSerialDescription()
{
    utsname name {};
    ::uname(&name);
    return std::string("Linux ") + name.release + " with dummy_udc Gadget Serial v2.4 (0525:a4a7)";
}

} // namespace

std::vector<RigDevice> RigDevices()
{
    // What each driver takes was measured on Debian 12's kernel 6.1 under QEMU 7.2.
    const std::vector<int> everySize { 5, 6, 7, 8 };
    const RigDevice pty { .name = "Pty",
        .path = {},
        .port = 1,
        .fastSpeed = 921600,
        .fastest = SIO_MAX_SPEED,
        .baudBase = 0,
        .readBack = {},
        .dataBits = { 8 },
        .parity = false,
        .modemLines = false,
        .loopback = false,
        .pluggable = true,
        .breaks = true,
        .bulkBytes = 1 << 20,
        .far = RigFar::Pty,
        .description = {},
        .chip = {} };
    if (!InRig())
        return { pty };
    const char *part = std::getenv("RIG_PART");
    if (!part || std::string(part) == "Base") {
        // 1.8432 MHz clock: 115,200 bit/s at most; anything faster falls back to 9600.
        const RigDevice uart { .name = "Uart16550",
            .path = "/dev/ttyS1",
            .port = 2,
            .fastSpeed = 115200,
            .fastest = 115200,
            .baudBase = 115200,
            .readBack = {},
            .dataBits = everySize,
            .parity = true,
            .modemLines = true,
            .loopback = true,
            .pluggable = false,
            .breaks = true,
            .bulkBytes = 0,
            .far = RigFar::Host,
            .description = {},
            .chip = {},
            .lowLatency = true };
        // ftdi_sio runs at 9600 when asked for more than its chip makes (an FT232B: 3,000,000),
        // puts back the old size for 6 data bits, and keeps 5 for the chip's bit-bang mode. It
        // reports mark and space parity as taken also where the adapter refused them (QEMU's
        // does), and only logs "ftdi_set_termios FAILED to set databits/stopbits/parity".
        const RigDevice ftdi { .name = "Ftdi",
            .path = "/dev/ttyUSB0",
            .port = 100,
            .fastSpeed = 3'000'000,
            .fastest = 3'000'000,
            .baudBase = 0,
            .readBack = { { 4'000'000, 9600 } },
            .dataBits = { 5, 7, 8 },
            .parity = true,
            .modemLines = true,
            .loopback = false,
            .pluggable = true,
            .breaks = true,
            .bulkBytes = bulkBytes(),
            .far = RigFar::Host,
            .description = "QEMU USB SERIAL (0403:6001)",
            .chip = {},
            .lowLatency = true };
        return { pty, uart, ftdi };
    }
    // g_serial's ACM function does not offer SEND_BREAK, and cdc_acm refuses a break then.
    const RigDevice cdcAcm { .name = "CdcAcm",
        .path = "/dev/ttyACM0",
        .port = 200,
        .fastSpeed = 3'000'000,
        .fastest = SIO_MAX_SPEED,
        .baudBase = 0,
        .readBack = {},
        .dataBits = everySize,
        .parity = true,
        .modemLines = true,
        .loopback = false,
        .pluggable = true,
        .breaks = false,
        .bulkBytes = bulkBytes(),
        .far = RigFar::Gadget,
        .description = gadgetSerialDescription(),
        .chip = {} };
    // The chips take every format the driver sends. Their bytes go one USB packet at a time
    // through their program: a quarter of a megabyte each way.
    const auto chip = [&](const char *name, const char *description, const char *program) {
        return RigDevice { .name = name,
            .path = "/dev/ttyUSB0",
            .port = 100,
            .fastSpeed = 0,
            .fastest = 0,
            .baudBase = 0,
            .readBack = {},
            .dataBits = everySize,
            .parity = true,
            .modemLines = true,
            .loopback = false,
            .pluggable = true,
            .breaks = true,
            .bulkBytes = 256 << 10,
            .far = RigFar::Chip,
            .description = description,
            .chip = program };
    };
    // ch341 makes every rate from 46 to 3,000,000 bit/s with its divisor, to within 0.2 %, and
    // reports the speed asked for; faster ones run at 3,000,000 unseen. No flow control reaches
    // the chip.
    RigDevice ch340 = chip("Ch340", "USB2.0-Serial (1a86:7523)", "/bin/ch340-chip");
    ch340.fastSpeed = 2'000'000;
    ch340.fastest = 3'000'000;
    ch340.chipRateError = 0.002;
    // cp210x takes a CP2102's rates from Silicon Labs' AN205 table below 1 Mbit/s, clamps to
    // 300 .. 1,000,000, and reports the rate the chip runs at.
    RigDevice cp2102 = chip("Cp2102",
        "Silicon Labs CP2102 USB to UART Bridge Controller (10c4:ea60)", "/bin/cp2102-chip");
    cp2102.fastSpeed = 921600;
    cp2102.fastest = 1'000'000;
    cp2102.readBack = { { 50, 300 }, { 75, 300 }, { 110, 300 }, { 134, 300 }, { 150, 300 },
        { 31250, 38400 }, { 1'500'000, 1'000'000 }, { 2'000'000, 1'000'000 },
        { 3'000'000, 1'000'000 }, { 4'000'000, 1'000'000 } };
    cp2102.chipRateReadBack = true;
    cp2102.flowReachesChip = true;
    // pl2303 sends a rate of its table as it is and any other as an exact divisor, and reports
    // it; 5 data bits with 2 stop bits go as 1.5, as on a real UART.
    RigDevice pl2303 = chip(
        "Pl2303", "Prolific Technology Inc. USB-Serial Controller (067b:2303)", "/bin/pl2303-chip");
    pl2303.fastSpeed = 3'000'000;
    pl2303.fastest = 6'000'000;
    pl2303.chipRateReadBack = true;
    pl2303.flowReachesChip = true;
    pl2303.fiveBitsTwoStopsAsOneAndAHalf = true;
    for (const RigDevice &device : { cdcAcm, ch340, cp2102, pl2303 })
        if (device.name == part)
            return { device };
    return {};
}

int32_t RigDevice::ReadsBack(int32_t speed) const
{
    if (const auto it = readBack.find(speed); it != readBack.end())
        return it->second;
    if (baudBase != 0)
        return speed > fastest ? 9600 : pcomm::UartSpeed(baudBase, speed);
    return speed;
}

bool RigDevice::Takes(int32_t speed) const
{
    return pcomm::SpeedTook(ReadsBack(speed), speed);
}

std::vector<RigDevice> RigDevicesWhere(bool RigDevice::*property)
{
    std::vector<RigDevice> devices;
    for (const RigDevice &device : RigDevices())
        if (device.*property)
            devices.push_back(device);
    return devices;
}

std::vector<RigDevice> RigChips()
{
    std::vector<RigDevice> devices;
    for (const RigDevice &device : RigDevices())
        if (device.far == RigFar::Chip)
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

std::string ChipRecord::Text() const
{
    std::string text;
    for (const std::string &word : args)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

std::optional<ChipRecord> LatestChipRecord(
    const std::vector<ChipRecord> &records, const std::string &what, size_t from)
{
    for (size_t i = records.size(); i-- > from;)
        if (records[i].what == what)
            return records[i];
    return std::nullopt;
}

// A chip program, started at the first test on its chip and ended with the test program: its
// commands go to its standard input, and what it records is read from its output as it comes.
class ChipProgram
{
public:
    explicit ChipProgram(const std::string &program)
    {
        // A chip program that ended fails the tests on its chip; a command written to it must
        // not end the whole part.
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char *argv[] = { const_cast<char *>(program.c_str()), nullptr };
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) {
            std::printf("rig: cannot start %s\n", program.c_str());
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = UniqueFd(in[1]);
        output_ = UniqueFd(out[0]);
        reader_ = std::thread([this] { read(); });
    }
    ~ChipProgram()
    {
        // The end of its input takes the chip off the bus and ends it.
        input_.reset();
        for (int i = 0; pid_ > 0 && i < 1000 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
    }
    ChipProgram(const ChipProgram &) = delete;
    ChipProgram &operator=(const ChipProgram &) = delete;

    void Command(const std::string &line)
    {
        const std::string text = line + "\n";
        (void)::write(input_.get(), text.data(), text.size());
    }
    size_t Count() const
    {
        std::lock_guard guard(lock_);
        return records_.size();
    }
    std::vector<ChipRecord> From(size_t first) const
    {
        std::lock_guard guard(lock_);
        return { records_.begin() + std::ptrdiff_t(std::min(first, records_.size())),
            records_.end() };
    }
    // The index of the first record from first on that is what (with arg as its first word,
    // unless empty), once it came; nothing when none came in time.
    std::optional<size_t> WaitFor(size_t first, const std::string &what,
        const std::string &arg = {}, std::chrono::milliseconds limit = 30s)
    {
        std::unique_lock guard(lock_);
        std::optional<size_t> found;
        added_.wait_for(guard, limit, [&] {
            for (size_t i = first; i < records_.size(); ++i)
                if (records_[i].what == what
                    && (arg.empty() || (!records_[i].args.empty() && records_[i].args[0] == arg))) {
                    found = i;
                    return true;
                }
            return false;
        });
        return found;
    }
    // Returns once the chip recorded everything that came before.
    void Sync()
    {
        const std::string word = std::to_string(++syncs_);
        const size_t from = Count();
        Command("sync " + word);
        WaitFor(from, "sync", word);
    }

private:
    void read()
    {
        std::string pending;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(output_.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            pending.append(buf, size_t(n));
            std::lock_guard guard(lock_);
            for (size_t end; (end = pending.find('\n')) != std::string::npos;
                 pending.erase(0, end + 1)) {
                std::istringstream words(pending.substr(0, end));
                ChipRecord record {};
                words >> record.us >> record.what;
                for (std::string word; words >> word;)
                    record.args.push_back(word);
                records_.push_back(std::move(record));
            }
            added_.notify_all();
        }
    }

    pid_t pid_ = -1;
    UniqueFd input_;
    UniqueFd output_;
    mutable std::mutex lock_;
    std::condition_variable added_;
    std::vector<ChipRecord> records_;
    int syncs_ = 0;
    std::thread reader_;
};

namespace {

ChipProgram &sharedChip(const std::string &program)
{
    static std::map<std::string, std::unique_ptr<ChipProgram>> programs;
    std::unique_ptr<ChipProgram> &chip = programs[program];
    if (!chip)
        chip = std::make_unique<ChipProgram>(program);
    return *chip;
}

// Whether the device opens: its node may be there a moment before its driver takes an open.
bool opens(const std::string &path)
{
    return bool(UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)));
}

// g_serial as the initramfs holds it (make-initramfs.sh). Loading it plugs its device in,
// unloading pulls it out.
bool loadGadgetSerial()
{
    const UniqueFd module(::open("/lib/modules/rig/g_serial.ko", O_RDONLY | O_CLOEXEC));
    return module && ::syscall(SYS_finit_module, module.get(), "use_acm=1", 0) == 0;
}

bool unloadGadgetSerial()
{
    return ::syscall(SYS_delete_module, "g_serial", O_NONBLOCK) == 0;
}

} // namespace

DeviceSide::DeviceSide(const RigDevice &device, ConfigHome &home) : device_(device)
{
    switch (device_.far) {
    case RigFar::Pty:
        pty_ = std::make_unique<PtyDevice>();
        home.pin(device_.port, pty_->slavePath());
        startEcho(pty_->master());
        break;
    case RigFar::Host:
        // A test before may have left the adapter pulled out.
        if (device_.pluggable && !fs::exists(device_.path))
            Plug();
        break;
    case RigFar::Gadget:
        if (!fs::exists(device_.path))
            Plug();
        else if (openGadgetEnd())
            startEcho(gadgetEnd_.get());
        break;
    case RigFar::Chip: {
        chip_ = &sharedChip(device_.chip);
        chipSince_ = chip_->Count();
        chip_->Command("reset");
        // The host forgets the chip before it configures it again.
        const std::optional<size_t> reset = chip_->WaitFor(chipSince_, "reset");
        if (!reset || !chip_->WaitFor(*reset, "ready"))
            std::printf("rig: %s did not come back after its reset\n", device_.chip.c_str());
        chipSince_ = reset.value_or(chipSince_);
        Eventually([&] { return opens(device_.path); }, 20s);
        break;
    }
    }
}

DeviceSide::~DeviceSide()
{
    stopEcho();
}

void DeviceSide::startEcho(int fd)
{
    stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    echo_ = std::thread([fd, stop = stop_.get()] {
        Echo echo(fd);
        for (;;) {
            pollfd p[] = { { fd, echo.Events(), 0 }, { stop, POLLIN, 0 } };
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

void DeviceSide::stopEcho()
{
    if (!echo_.joinable())
        return;
    const uint64_t one = 1;
    (void)::write(stop_.get(), &one, sizeof one);
    echo_.join();
}

bool DeviceSide::openGadgetEnd()
{
    gadgetEnd_ = UniqueFd(::open("/dev/ttyGS0", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    termios t {};
    if (!gadgetEnd_ || ::tcgetattr(gadgetEnd_.get(), &t) != 0) {
        std::printf("rig: cannot open /dev/ttyGS0: %s\n", std::strerror(errno));
        return false;
    }
    ::cfmakeraw(&t);
    return ::tcsetattr(gadgetEnd_.get(), TCSANOW, &t) == 0;
}

std::string DeviceSide::Path() const
{
    return pty_ ? pty_->slavePath() : device_.path;
}

bool DeviceSide::Unplug()
{
    switch (device_.far) {
    case RigFar::Pty:
        stopEcho();
        pty_->hangUp();
        return true;
    case RigFar::Host:
        RigRequest("unplug");
        break;
    case RigFar::Gadget:
        // g_serial waits for its tty's last close before it goes.
        stopEcho();
        gadgetEnd_.reset();
        if (!unloadGadgetSerial())
            std::printf("rig: cannot unload g_serial: %s\n", std::strerror(errno));
        break;
    case RigFar::Chip:
        chip_->Command("unplug");
        break;
    }
    return Eventually([&] { return !fs::exists(device_.path); }, 15s);
}

bool DeviceSide::Plug()
{
    switch (device_.far) {
    case RigFar::Pty:
        return false;
    case RigFar::Host:
        RigRequest("plug");
        break;
    case RigFar::Gadget:
        // Loaded already when the guest started.
        if (!loadGadgetSerial() && errno != EEXIST)
            std::printf("rig: cannot load g_serial: %s\n", std::strerror(errno));
        if (!Eventually([&] { return opens(device_.path) && fs::exists("/dev/ttyGS0"); }, 20s)
            || !openGadgetEnd())
            return false;
        startEcho(gadgetEnd_.get());
        return true;
    case RigFar::Chip: {
        const size_t from = chip_->Count();
        chip_->Command("plug");
        chip_->WaitFor(from, "ready");
        return Eventually([&] { return opens(device_.path); }, 20s);
    }
    }
    return Eventually([&] { return fs::exists(device_.path); }, 20s);
}

std::vector<ChipRecord> DeviceSide::ChipRecords() const
{
    if (!chip_)
        return {};
    chip_->Sync();
    return chip_->From(chipSince_);
}

void DeviceSide::SetChipInputs(const std::string &lines)
{
    if (chip_)
        chip_->Command("inputs " + lines);
}
