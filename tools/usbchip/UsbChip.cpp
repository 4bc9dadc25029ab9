#include "UsbChip.h"

#include "UniqueFd.h"

#include <linux/usb/functionfs.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <endian.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int64_t microsecondsNow()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

bool writeFile(const fs::path &path, const std::string &text)
{
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd && ::write(fd.get(), text.data(), text.size()) == ssize_t(text.size()))
        return true;
    std::fprintf(stderr, "usbchip: cannot write \"%s\" to %s: %s\n", text.c_str(), path.c_str(),
        std::strerror(errno));
    return false;
}

void put16(std::vector<uint8_t> &bytes, uint32_t value)
{
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t> &bytes, uint32_t value)
{
    put16(bytes, value & 0xffff);
    put16(bytes, value >> 16);
}

// The one interface at full or high speed: bulk IN (ep1), bulk OUT (ep2), interrupt IN (ep3).
std::vector<uint8_t> interfaceDescriptors(const UsbChipIdentity &id, bool high)
{
    const uint8_t endpoints = id.statusSize ? 3 : 2;
    std::vector<uint8_t> d { USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, endpoints,
        USB_CLASS_VENDOR_SPEC, id.subclass, id.protocol, 0 };
    const auto endpoint = [&](uint8_t address, uint8_t type, uint16_t size, uint8_t interval) {
        d.insert(d.end(), { USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, address, type });
        put16(d, size);
        d.push_back(interval);
    };
    endpoint(1 | USB_DIR_IN, USB_ENDPOINT_XFER_BULK, high ? 512 : 64, 0);
    endpoint(2 | USB_DIR_OUT, USB_ENDPOINT_XFER_BULK, high ? 512 : 64, 0);
    // Every millisecond: 1 frame at full speed, 2^(4-1) microframes at high speed.
    if (id.statusSize)
        endpoint(3 | USB_DIR_IN, USB_ENDPOINT_XFER_INT, id.statusSize, high ? 4 : 1);
    return d;
}

std::vector<uint8_t> functionFsDescriptors(const UsbChipIdentity &id)
{
    const std::vector<uint8_t> full = interfaceDescriptors(id, false);
    const std::vector<uint8_t> high = interfaceDescriptors(id, true);
    const uint32_t count = id.statusSize ? 4 : 3;
    std::vector<uint8_t> bytes;
    put32(bytes, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    put32(bytes, uint32_t(5 * 4 + full.size() + high.size()));
    // Device-level vendor requests (CH340, the CP2102's part number) reach the program too.
    put32(bytes, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP);
    put32(bytes, count);
    put32(bytes, count);
    bytes.insert(bytes.end(), full.begin(), full.end());
    bytes.insert(bytes.end(), high.begin(), high.end());
    return bytes;
}

std::vector<uint8_t> functionFsStrings()
{
    std::vector<uint8_t> bytes;
    put32(bytes, FUNCTIONFS_STRINGS_MAGIC);
    put32(bytes, 16);
    put32(bytes, 0); // strings
    put32(bytes, 0); // languages
    return bytes;
}

// The chip's gadget: configfs, its FunctionFS mount and the endpoints' files, taken away again
// at the end (and first, where an earlier run that was killed left them).
class Gadget
{
public:
    Gadget(const UsbChipIdentity &id, std::string udc)
        : id_(id)
        , udc_(std::move(udc))
        , dir_(fs::path("/sys/kernel/config/usb_gadget") / id.name)
        , mount_(fs::path("/dev") / ("ffs-" + id.name))
    {
        takeDown();
        ok_ = make();
    }
    ~Gadget()
    {
        Unbind();
        for (UniqueFd &fd : endpoints_)
            fd.reset();
        ep0_.reset();
        takeDown();
    }
    Gadget(const Gadget &) = delete;
    Gadget &operator=(const Gadget &) = delete;

    explicit operator bool() const { return ok_; }
    int ep0() const { return ep0_.get(); }
    int bulkIn() const { return endpoints_[0].get(); }
    int bulkOut() const { return endpoints_[1].get(); }
    int status() const { return endpoints_[2].get(); }

    bool Bind() { return bound() || writeFile(dir_ / "UDC", udc_); }
    bool Unbind() { return !bound() || writeFile(dir_ / "UDC", "\n"); }

private:
    bool make()
    {
        std::error_code ec;
        const fs::path strings = dir_ / "strings/0x409";
        const fs::path config = dir_ / "configs/c.1";
        const fs::path function = dir_ / ("functions/ffs." + id_.name);
        const auto hex = [](uint16_t v) {
            char text[8];
            std::snprintf(text, sizeof text, "0x%04x", v);
            return std::string(text);
        };
        if (!fs::create_directory(dir_, ec) || !writeFile(dir_ / "idVendor", hex(id_.vendor))
            || !writeFile(dir_ / "idProduct", hex(id_.product))
            || !writeFile(dir_ / "bcdDevice", hex(id_.release))
            || !fs::create_directory(strings, ec))
            return fail("the gadget");
        const std::pair<const char *, std::string> texts[] = { { "manufacturer", id_.maker },
            { "product", id_.productName }, { "serialnumber", id_.serial } };
        for (const auto &[file, text] : texts)
            if (!text.empty() && !writeFile(strings / file, text))
                return false;
        if (!fs::create_directory(config, ec) || !writeFile(config / "MaxPower", "100")
            || !fs::create_directory(function, ec))
            return fail("the configuration");
        fs::create_directory_symlink(function, config / function.filename(), ec);
        if (ec)
            return fail("the function's link");
        if (!fs::create_directory(mount_, ec)
            || ::mount(id_.name.c_str(), mount_.c_str(), "functionfs", 0, nullptr) != 0)
            return fail("FunctionFS");
        ep0_ = UniqueFd(::open((mount_ / "ep0").c_str(), O_RDWR | O_CLOEXEC));
        const std::vector<uint8_t> descriptors = functionFsDescriptors(id_);
        const std::vector<uint8_t> strings0 = functionFsStrings();
        if (!ep0_ || ::write(ep0_.get(), descriptors.data(), descriptors.size()) < 0
            || ::write(ep0_.get(), strings0.data(), strings0.size()) < 0)
            return fail("the descriptors");
        for (int i = 0; i < (id_.statusSize ? 3 : 2); ++i) {
            endpoints_[i] = UniqueFd(
                ::open((mount_ / ("ep" + std::to_string(i + 1))).c_str(), O_RDWR | O_CLOEXEC));
            if (!endpoints_[i])
                return fail("an endpoint");
        }
        return true;
    }

    bool bound() const
    {
        std::ifstream in(dir_ / "UDC");
        std::string name;
        return std::getline(in, name) && !name.empty();
    }

    bool fail(const char *what)
    {
        std::fprintf(stderr, "usbchip: %s: cannot make %s: %s\n", id_.name.c_str(), what,
            std::strerror(errno));
        return false;
    }

    // In the order configfs and FunctionFS let go of them; whatever is missing is skipped.
    void takeDown()
    {
        std::error_code ec;
        Unbind();
        ::umount(mount_.c_str());
        fs::remove(mount_, ec);
        const fs::path config = dir_ / "configs/c.1";
        for (const fs::path &path : { config / ("ffs." + id_.name), config / "strings/0x409",
                 config, dir_ / ("functions/ffs." + id_.name), dir_ / "strings/0x409", dir_ })
            fs::remove(path, ec);
    }

    const UsbChipIdentity id_;
    const std::string udc_;
    const fs::path dir_;
    const fs::path mount_;
    bool ok_ = false;
    UniqueFd ep0_;
    UniqueFd endpoints_[3];
};

// A thread that may block in a read or write on an endpoint, which only a signal ends: it is sent
// again until the thread has seen its stop flag and finished.
class Worker
{
public:
    explicit Worker(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
            body();
            finished_ = true;
        })
    {
    }
    ~Worker()
    {
        while (!finished_) {
            ::pthread_kill(thread_.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(5ms);
        }
        thread_.join();
    }
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

private:
    std::atomic<bool> finished_ { false };
    std::thread thread_;
};

// The loopback plug on TX and RX: what the driver sends on bulk OUT comes back on bulk IN.
class Loopback
{
public:
    Loopback(int in, int out)
        : in_(in)
        , out_(out)
    {
        reader_ = std::make_unique<Worker>([this] { read(); });
        writer_ = std::make_unique<Worker>([this] { write(); });
    }
    ~Loopback()
    {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        reader_.reset();
        writer_.reset();
    }

    // What waits is lost, as in a chip that loses its power.
    void Clear()
    {
        std::lock_guard guard(lock_);
        waiting_.clear();
        ++generation_;
        changed_.notify_all();
    }

private:
    // Past this the chip takes no more: the driver's writes wait, as they do on a real chip.
    static constexpr size_t kBacklog = 256 * 1024;

    void read()
    {
        std::vector<char> buf(1024);
        for (;;) {
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] { return stop_ || waiting_.size() < kBacklog; });
                if (stop_)
                    return;
            }
            // One packet at a time: a read of more would wait for a short packet that a driver
            // writing whole packets never sends.
            usb_endpoint_descriptor desc {};
            const size_t packet = ::ioctl(out_, FUNCTIONFS_ENDPOINT_DESC, &desc) == 0
                ? std::min<size_t>(le16toh(desc.wMaxPacketSize), buf.size())
                : 64;
            const ssize_t n = ::read(out_, buf.data(), packet);
            std::lock_guard guard(lock_);
            if (n > 0) {
                waiting_.append(buf.data(), size_t(n));
                changed_.notify_all();
            }
        }
    }

    void write()
    {
        for (;;) {
            std::string chunk;
            uint64_t generation = 0;
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] { return stop_ || !waiting_.empty(); });
                if (stop_)
                    return;
                chunk = waiting_.substr(0, 16 * 1024);
                generation = generation_;
            }
            const ssize_t n = ::write(in_, chunk.data(), chunk.size());
            const int error = errno;
            std::lock_guard guard(lock_);
            if (generation != generation_ || stop_)
                continue;
            // Bytes on their way when the host went away are lost with it.
            if (n > 0)
                waiting_.erase(0, size_t(n));
            else if (n < 0 && error != EINTR)
                waiting_.erase(0, chunk.size());
            changed_.notify_all();
        }
    }

    const int in_;
    const int out_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::string waiting_;
    uint64_t generation_ = 0;
    bool stop_ = false;
    std::unique_ptr<Worker> reader_;
    std::unique_ptr<Worker> writer_;
};

// The interrupt endpoint: the latest input lines, sent when the driver polls next.
class StatusSender
{
public:
    explicit StatusSender(int fd)
        : fd_(fd)
    {
        worker_ = std::make_unique<Worker>([this] { run(); });
    }
    ~StatusSender()
    {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.reset();
    }
    void Send(std::vector<uint8_t> packet)
    {
        std::lock_guard guard(lock_);
        packet_ = std::move(packet);
        pending_ = true;
        changed_.notify_all();
    }
    void Clear()
    {
        std::lock_guard guard(lock_);
        pending_ = false;
        ++generation_;
    }

private:
    void run()
    {
        for (;;) {
            std::vector<uint8_t> packet;
            uint64_t generation = 0;
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] { return stop_ || pending_; });
                if (stop_)
                    return;
                packet = packet_;
                pending_ = false;
                generation = generation_;
            }
            if (::write(fd_, packet.data(), packet.size()) >= 0)
                continue;
            // Not delivered (the chip left the bus): it goes again once the driver polls.
            std::unique_lock guard(lock_);
            if (generation == generation_ && !pending_)
                pending_ = true;
            changed_.wait_for(guard, 10ms, [&] { return stop_; });
        }
    }

    const int fd_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<uint8_t> packet_;
    bool pending_ = false;
    uint64_t generation_ = 0;
    bool stop_ = false;
    std::unique_ptr<Worker> worker_;
};

void onSignal(int) { }

} // namespace

void UsbChipRecord::Rate(int64_t bitsPerSecond)
{
    Line("rate " + std::to_string(bitsPerSecond));
}

void UsbChipRecord::Format(int dataBits, char parity, const char *stop)
{
    Line("format " + std::to_string(dataBits) + " " + parity + " " + stop);
}

void UsbChipRecord::Lines(bool dtr, bool rts)
{
    Line(std::string("lines ") + (dtr ? "1 " : "0 ") + (rts ? "1" : "0"));
}

void UsbChipRecord::Break(bool on)
{
    Line(on ? "break 1" : "break 0");
}

void UsbChipRecord::Flow(const char *kind)
{
    Line(std::string("flow ") + kind);
}

void UsbChipRecord::Line(const std::string &text)
{
    std::lock_guard guard(lock_);
    std::printf("%lld %s\n", static_cast<long long>(microsecondsNow()), text.c_str());
    std::fflush(stdout);
}

namespace {

class Chip
{
public:
    Chip(UsbChipModel &model, Gadget &gadget)
        : model_(model)
        , gadget_(gadget)
        , loopback_(gadget.bulkIn(), gadget.bulkOut())
    {
        if (gadget.status() >= 0)
            status_ = std::make_unique<StatusSender>(gadget.status());
        model_.PowerUp();
    }

    // Serves the driver's requests until the standard input ends.
    void Run()
    {
        const UniqueFd quit(::eventfd(0, EFD_CLOEXEC));
        Worker commands([&] {
            readCommands();
            const uint64_t one = 1;
            (void)::write(quit.get(), &one, sizeof one);
        });
        gadget_.Bind();
        for (;;) {
            pollfd p[] = { { gadget_.ep0(), POLLIN, 0 }, { quit.get(), POLLIN, 0 },
                { syncs_.get(), POLLIN, 0 } };
            if (::poll(p, 3, -1) < 0 && errno != EINTR)
                break;
            if (p[1].revents)
                break;
            if (p[2].revents)
                recordSyncs();
            if (!p[0].revents)
                continue;
            usb_functionfs_event events[4];
            const ssize_t n = ::read(gadget_.ep0(), events, sizeof events);
            // EIDRM: a request the host gave up on (the bus went or another event came) before
            // it was answered; FunctionFS forgets it with this report, and the next read goes on.
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EIDRM))
                continue;
            if (n < 0) {
                std::perror("usbchip: ep0");
                break;
            }
            for (size_t i = 0; i < size_t(n) / sizeof events[0]; ++i)
                event(events[i]);
        }
        stopping_ = true;
        // The command thread ends at the end of its input, or at the signal its worker sends.
    }

private:
    void event(const usb_functionfs_event &e)
    {
        switch (e.type) {
        case FUNCTIONFS_ENABLE:
            record_.Line("ready");
            break;
        case FUNCTIONFS_DISABLE:
            record_.Line("disabled");
            break;
        case FUNCTIONFS_SETUP:
            setup(e.u.setup);
            break;
        default:
            break;
        }
    }

    void setup(const usb_ctrlrequest &request)
    {
        const int ep0 = gadget_.ep0();
        const bool in = request.bRequestType & USB_DIR_IN;
        const uint16_t length = le16toh(request.wLength);
        std::vector<uint8_t> data;
        if (!in && length > 0) {
            data.resize(length);
            const ssize_t n = ::read(ep0, data.data(), length);
            // The host gave up on the request meanwhile.
            if (n < 0)
                return;
            data.resize(size_t(n));
        }
        std::vector<uint8_t> answer;
        bool known = false;
        {
            std::lock_guard guard(modelLock_);
            known = model_.Request(request, data, answer, record_);
        }
        if (!known) {
            char text[64];
            std::snprintf(text, sizeof text, "request %02x %02x %04x %04x %u", request.bRequestType,
                request.bRequest, le16toh(request.wValue), le16toh(request.wIndex), length);
            record_.Line(text);
        }
        // The status stage, or a stall, which is the wrong direction on ep0. An OUT request
        // with data was acknowledged when its data came.
        if (in && known) {
            answer.resize(std::min<size_t>(answer.size(), length));
            (void)::write(ep0, answer.data(), answer.size());
        } else if (in || (length == 0 && known)) {
            (void)::read(ep0, nullptr, 0);
        } else if (length == 0) {
            (void)::write(ep0, nullptr, 0);
        }
    }

    // A sync goes out from the thread that answers the driver: a request that the host saw
    // answered (an OUT request's data stage ends it before the chip has looked at the data) is
    // recorded before it.
    void recordSyncs()
    {
        uint64_t count = 0;
        (void)::read(syncs_.get(), &count, sizeof count);
        std::vector<std::string> lines;
        {
            std::lock_guard guard(syncLock_);
            lines.swap(pendingSyncs_);
        }
        for (const std::string &line : lines)
            record_.Line(line);
    }

    void readCommands()
    {
        std::string pending;
        char buf[256];
        while (!stopping_) {
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            pending.append(buf, size_t(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;
                 pending.erase(0, end + 1))
                command(pending.substr(0, end));
        }
    }

    void command(const std::string &line)
    {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "inputs") {
            uint8_t lines = 0;
            for (std::string word; words >> word;)
                lines |= word == "CTS" ? kInputCts
                    : word == "DSR"    ? kInputDsr
                    : word == "DCD"    ? kInputDcd
                    : word == "RI"     ? kInputRi
                                       : 0;
            std::vector<uint8_t> packet;
            {
                std::lock_guard guard(modelLock_);
                packet = model_.SetInputs(lines);
            }
            record_.Line(line);
            if (status_ && !packet.empty())
                status_->Send(std::move(packet));
        } else if (verb == "unplug") {
            gadget_.Unbind();
            loopback_.Clear();
            record_.Line("unplug");
        } else if (verb == "plug") {
            record_.Line("plug");
            gadget_.Bind();
        } else if (verb == "reset") {
            gadget_.Unbind();
            loopback_.Clear();
            if (status_)
                status_->Clear();
            {
                std::lock_guard guard(modelLock_);
                model_.PowerUp();
            }
            record_.Line("reset");
            gadget_.Bind();
        } else if (verb == "sync") {
            std::lock_guard guard(syncLock_);
            pendingSyncs_.push_back(line);
            const uint64_t one = 1;
            (void)::write(syncs_.get(), &one, sizeof one);
        } else {
            std::fprintf(stderr, "usbchip: unknown command: %s\n", line.c_str());
        }
    }

    UsbChipModel &model_;
    Gadget &gadget_;
    UsbChipRecord record_;
    std::mutex modelLock_; // the ep0 thread and the command thread
    const UniqueFd syncs_ { ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) };
    std::mutex syncLock_;
    std::vector<std::string> pendingSyncs_;
    std::atomic<bool> stopping_ { false };
    Loopback loopback_;
    std::unique_ptr<StatusSender> status_;
};

} // namespace

int RunUsbChip(UsbChipModel &model, int argc, char **argv)
{
    // Blocking endpoint calls end with EINTR at this signal, so that the threads can stop.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    ::sigaction(SIGUSR1, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Gadget gadget(model.Identity(), argc > 1 ? argv[1] : "dummy_udc.0");
    if (!gadget)
        return 1;
    {
        Chip chip(model, gadget);
        chip.Run();
    }
    return 0;
}
