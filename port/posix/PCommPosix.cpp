#include "PCommPosix.h"

#include "BackendRules.h"
#include "LinuxLatency.h"
#include "LinuxSpeed.h"
#include "UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <shared_mutex>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <utility>

namespace pcomm {
namespace {


int32_t openError(int e)
{
    switch (e) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return SIO_NODEVICE;
    case EACCES:
    case EPERM:
    case EROFS:
        return SIO_NOACCESS;
    case EBUSY:
    case EWOULDBLOCK:
        return SIO_BUSY;
    case EISDIR:
    case ENOTTY:
        return SIO_NOTTY;
    default:
        return SIO_SYSERROR;
    }
}

// Errors of calls on an open device. A USB adapter that is pulled out, or a pseudo-terminal whose
// other side closed, answers EIO (or ENODEV/ENXIO) from then on.
int32_t ioError(int e)
{
    switch (e) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case EPIPE:
        return SIO_GONE;
    case EINVAL:
    case ENOTTY:
    case EOPNOTSUPP:
        return SIO_REFUSED;
    case EBADF:
        return SIO_NOTOPEN;
    default:
        return SIO_SYSERROR;
    }
}

// Modem-line calls: a device without modem lines (a pseudo-terminal, some USB devices) answers
// ENOTTY or EINVAL, which is no failure of the device.
int32_t modemError(int e)
{
    return e == ENOTTY || e == EINVAL || e == EOPNOTSUPP ? SIO_NOMODEM : ioError(e);
}

int32_t modeOf(const termios &t)
{
    int32_t mode = SIO_BIT_8;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        mode = SIO_BIT_5;
        break;
    case CS6:
        mode = SIO_BIT_6;
        break;
    case CS7:
        mode = SIO_BIT_7;
        break;
    }
    if (t.c_cflag & CSTOPB)
        mode |= SIO_STOP_2;
    if (t.c_cflag & PARENB) {
        const bool odd = t.c_cflag & PARODD;
        if (t.c_cflag & CMSPAR)
            mode |= odd ? SIO_P_MARK : SIO_P_SPACE;
        else
            mode |= odd ? SIO_P_ODD : SIO_P_EVEN;
    }
    return mode;
}

// What raw mode turns off and on; flow control and the character format are set apart.
constexpr tcflag_t kRawIflagOff = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL;
constexpr tcflag_t kRawLflagOff = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

bool isRaw(const termios &t)
{
    return (t.c_iflag & kRawIflagOff) == 0 && (t.c_oflag & OPOST) == 0
        && (t.c_lflag & kRawLflagOff) == 0 && (t.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD)
        && t.c_cc[VMIN] == 0 && t.c_cc[VTIME] == 0;
}

int32_t modemBits(int lines)
{
    return ((lines & TIOCM_DTR) ? SIO_MODEM_DTR : 0) | ((lines & TIOCM_RTS) ? SIO_MODEM_RTS : 0)
        | ((lines & TIOCM_CTS) ? SIO_MODEM_CTS : 0) | ((lines & TIOCM_DSR) ? SIO_MODEM_DSR : 0)
        | ((lines & TIOCM_CAR) ? SIO_MODEM_DCD : 0) | ((lines & TIOCM_RNG) ? SIO_MODEM_RI : 0);
}

// Applies the settings and reads them back: the kernel reports success when any part of a
// change took, so only the read-back tells whether the bits under the masks are now as asked.
int32_t applyChecked(int fd, const termios &want, tcflag_t cflagMask, tcflag_t iflagMask)
{
    while (::tcsetattr(fd, TCSANOW, &want) != 0) {
        if (errno != EINTR)
            return ioError(errno);
    }
    termios got {};
    if (::tcgetattr(fd, &got) != 0)
        return ioError(errno);
    if ((got.c_cflag & cflagMask) != (want.c_cflag & cflagMask)
        || (got.c_iflag & iflagMask) != (want.c_iflag & iflagMask))
        return SIO_REFUSED;
    return SIO_OK;
}

} // namespace

struct PosixBackend::Device : OpenPort
{
    UniqueFd fd;
    DiscardSignal discard; // ends a waiting write
    termios saved {}; // as found at open, restored at close
    std::mutex settingsLock; // one read-modify-write of the settings at a time
    std::atomic<int32_t> writeTimeout { 0 };
    std::atomic<int32_t> speed { 9600 };
    std::atomic<int32_t> charBits { 10 };
    std::atomic<int32_t> dsrFlow { 0 };
    std::optional<bool> foundLowLatency; // the driver's flag before the first change of it

    // Puts the device back as it was found: its settings, and the driver's latency.
    void restore()
    {
        ::tcsetattr(fd.get(), TCSANOW, &saved);
        if (foundLowLatency)
            SetLowLatencyFlag(fd.get(), *foundLowLatency);
    }

    // The flow-control bits the settings hold; DSR flow control exists only as stored.
    int32_t flowOf(const termios &t) const
    {
        return ((t.c_cflag & CRTSCTS) ? SIO_CTS_FLOW : 0) | dsrFlow
            | ((t.c_iflag & IXON) ? SIO_XON_OUT : 0) | ((t.c_iflag & IXOFF) ? SIO_XON_IN : 0);
    }

    // Sets the line speed and reads it back.
    int32_t applySpeed(int32_t want)
    {
        if (int e = SetLineSpeed(fd.get(), want))
            return ioError(e);
        int32_t got = LineSpeed(fd.get());
        if (got < 0)
            return ioError(-got);
        speed = got;
        return SpeedTook(got, want) ? SIO_OK : SIO_REFUSED;
    }
};

PosixBackend::PosixBackend(std::filesystem::path portMapDir) : mapDir_(std::move(portMapDir)) { }

PosixBackend::~PosixBackend()
{
    ports_.closeAll([](Device &dev) { dev.restore(); });
}

int32_t PosixBackend::open(int32_t port)
{
    std::filesystem::path device;
    const int32_t result = MapTarget(port, mapDir_, device);
    return result == SIO_OK ? open(port, device) : result;
}

int32_t PosixBackend::open(int32_t port, const std::filesystem::path &device)
{
    if (ports_.contains(port))
        return SIO_BUSY;

    auto dev = std::make_shared<Device>();
    if (!dev->discard)
        return SIO_SYSERROR;
    dev->fd = UniqueFd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!dev->fd)
        return openError(errno);
    const int fd = dev->fd.get();
    if (::tcgetattr(fd, &dev->saved) != 0)
        return SIO_NOTTY;
    // TIOCEXCL does not bind root; the advisory lock binds everyone who asks for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? SIO_BUSY : openError(errno);
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY)
        return openError(errno);

    termios raw = dev->saved;
    ::cfmakeraw(&raw);
    raw.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    raw.c_cflag |= CS8 | CLOCAL | CREAD;
    raw.c_iflag &= ~(IXON | IXOFF | IXANY);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSTART] = 0x11;
    raw.c_cc[VSTOP] = 0x13;
    ::cfsetspeed(&raw, B9600);
    // Whether raw mode took is read back by ReadLineState, for the caller to report.
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        ::ioctl(fd, TIOCNXCL);
        return openError(errno);
    }

    if (!ports_.insert(port, dev)) {
        ::tcsetattr(fd, TCSANOW, &dev->saved);
        ::ioctl(fd, TIOCNXCL);
        return SIO_BUSY;
    }
    return SIO_OK;
}

int32_t PosixBackend::close(int32_t port)
{
    const bool wasOpen = ports_.close(port, [](Device &dev) {
        dev.restore();
        ::ioctl(dev.fd.get(), TIOCNXCL);
        dev.fd.reset();
    });
    return wasOpen ? SIO_OK : SIO_NOTOPEN;
}

int32_t PosixBackend::baud(int32_t port, int32_t speed)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    if (!ValidSpeed(speed))
        return SIO_BADPARAM;
    std::lock_guard guard(dev->settingsLock);
    return dev->applySpeed(speed);
}

int32_t PosixBackend::ioctl(int32_t port, int32_t speedCode, int32_t mode)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    if (!ValidIoctl(speedCode, mode))
        return SIO_BADPARAM;
    const int32_t parity = mode & SIO_PARITY_MASK;

    std::lock_guard guard(dev->settingsLock);
    termios t {};
    if (::tcgetattr(dev->fd.get(), &t) != 0)
        return ioError(errno);
    static constexpr tcflag_t sizes[] = { CS5, CS6, CS7, CS8 };
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= sizes[mode & SIO_BITS_MASK];
    if (mode & SIO_STOP_2)
        t.c_cflag |= CSTOPB;
    switch (parity) {
    case SIO_P_ODD:
        t.c_cflag |= PARENB | PARODD;
        break;
    case SIO_P_EVEN:
        t.c_cflag |= PARENB;
        break;
    case SIO_P_MARK:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case SIO_P_SPACE:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // Parity errors reach the reader as the bytes they are, not as marks or NULs.
    t.c_iflag &= ~(INPCK | PARMRK | IGNPAR);
    const int32_t modeResult = applyChecked(dev->fd.get(), t, CSIZE | CSTOPB | PARENB | PARODD | CMSPAR, 0);
    if (modeResult == SIO_OK || modeResult == SIO_REFUSED) {
        termios now {};
        if (::tcgetattr(dev->fd.get(), &now) == 0)
            dev->charBits = CharBits(modeOf(now));
    }
    const int32_t speedResult = dev->applySpeed(SIO_SPEEDS[speedCode]);
    return modeResult != SIO_OK ? modeResult : speedResult;
}

int32_t PosixBackend::getflow(int32_t port)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    termios t {};
    if (::tcgetattr(dev->fd.get(), &t) != 0)
        return ioError(errno);
    return dev->flowOf(t);
}

int32_t PosixBackend::flowctrl(int32_t port, int32_t bits)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    if ((bits & ~SIO_FLOW_MASK) != 0)
        return SIO_BADPARAM;
    std::lock_guard guard(dev->settingsLock);
    termios t {};
    if (::tcgetattr(dev->fd.get(), &t) != 0)
        return ioError(errno);
    t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (bits & SIO_CTS_FLOW)
        t.c_cflag |= CRTSCTS;
    if (bits & SIO_XON_OUT)
        t.c_iflag |= IXON;
    if (bits & SIO_XON_IN)
        t.c_iflag |= IXOFF;
    dev->dsrFlow = bits & SIO_DSR_FLOW;
    return applyChecked(dev->fd.get(), t, CRTSCTS, IXON | IXOFF | IXANY);
}

namespace {

int32_t modemLine(int fd, int line, int32_t on)
{
    int bits = line;
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0)
        return modemError(errno);
    int now = 0;
    if (::ioctl(fd, TIOCMGET, &now) != 0)
        return modemError(errno);
    return bool(now & line) == bool(on) ? SIO_OK : SIO_REFUSED;
}

} // namespace

int32_t PosixBackend::dtr(int32_t port, int32_t on)
{
    Use dev = ports_.use(port);
    return dev ? modemLine(dev->fd.get(), TIOCM_DTR, on) : SIO_NOTOPEN;
}

int32_t PosixBackend::rts(int32_t port, int32_t on)
{
    Use dev = ports_.use(port);
    return dev ? modemLine(dev->fd.get(), TIOCM_RTS, on) : SIO_NOTOPEN;
}

int32_t PosixBackend::lines(int32_t port, int32_t dtrOn, int32_t rtsOn)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    const int fd = dev->fd.get();
    constexpr int both = TIOCM_DTR | TIOCM_RTS;
    // TIOCMSET sets every output: the others go back as read (a PC UART's OUT2 gates its
    // interrupt).
    int bits = 0;
    if (::ioctl(fd, TIOCMGET, &bits) != 0)
        return modemError(errno);
    bits = (bits & ~both) | (dtrOn ? TIOCM_DTR : 0) | (rtsOn ? TIOCM_RTS : 0);
    if (::ioctl(fd, TIOCMSET, &bits) != 0)
        return modemError(errno);
    int now = 0;
    if (::ioctl(fd, TIOCMGET, &now) != 0)
        return modemError(errno);
    return ((now ^ bits) & both) == 0 ? SIO_OK : SIO_REFUSED;
}

int32_t PosixBackend::flush(int32_t port, int32_t func)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    static constexpr int queues[] = { TCIFLUSH, TCOFLUSH, TCIOFLUSH };
    if (func < SIO_FLUSH_RX || func > SIO_FLUSH_BOTH)
        return SIO_BADPARAM;
    const auto drop
        = [&] { return ::tcflush(dev->fd.get(), queues[func]) == 0 ? SIO_OK : ioError(errno); };
    return func != SIO_FLUSH_RX ? dev->discard.Raise(drop) : drop();
}

int32_t PosixBackend::iqueue(int32_t port)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    int waiting = 0;
    return ::ioctl(dev->fd.get(), FIONREAD, &waiting) == 0 ? waiting : ioError(errno);
}

int32_t PosixBackend::read(int32_t port, uint8_t *buf, int32_t len)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    if (!ValidBuffer(buf, len))
        return SIO_BADPARAM;
    if (len == 0)
        return 0;
    for (;;) {
        ssize_t n = ::read(dev->fd.get(), buf, size_t(len));
        if (n > 0)
            return int32_t(n);
        if (n == 0) {
            // Raw mode reads 0 when nothing waits, and a hung-up terminal reads 0 for ever.
            pollfd p { dev->fd.get(), POLLIN, 0 };
            const bool hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
            return hungUp ? SIO_GONE : 0;
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? 0 : ioError(errno);
    }
}

int32_t PosixBackend::write(int32_t port, const uint8_t *buf, int32_t len)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    if (!ValidBuffer(buf, len))
        return SIO_BADPARAM;

    const int fd = dev->fd.get();
    return WriteWithin(fd, dev->discard, WriteDeadline(dev->writeTimeout, len, dev->charBits, dev->speed),
        len, [&](int32_t done) {
            for (;;) {
                const ssize_t n = ::write(fd, buf + done, size_t(len - done));
                if (n >= 0)
                    return int32_t(n);
                if (errno != EINTR)
                    return errno == EAGAIN ? 0 : ioError(errno);
            }
        });
}

int32_t PosixBackend::lineState(int32_t port, LineState &state)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    termios t {};
    if (::tcgetattr(dev->fd.get(), &t) != 0)
        return ioError(errno);
    const int32_t speed = LineSpeed(dev->fd.get());
    if (speed < 0)
        return ioError(-speed);
    state.speed = speed;
    state.mode = modeOf(t);
    state.flow = dev->flowOf(t);
    state.raw = isRaw(t);
    int lines = 0;
    state.modem = ::ioctl(dev->fd.get(), TIOCMGET, &lines) == 0 ? modemBits(lines) : modemError(errno);
    return SIO_OK;
}

int32_t PosixBackend::modemStatus(int32_t port)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    int lines = 0;
    return ::ioctl(dev->fd.get(), TIOCMGET, &lines) == 0 ? modemBits(lines) : modemError(errno);
}

int32_t PosixBackend::sendBreak(int32_t port, int32_t ms)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    if (ms <= 0 || ms > 10'000)
        return SIO_BADPARAM;
    // A driver without a break of chosen length takes the standard one.
    if (::ioctl(dev->fd.get(), TIOCSBRK) != 0) {
        if (errno != ENOTTY && errno != EINVAL)
            return ioError(errno);
        return ::tcsendbreak(dev->fd.get(), 0) == 0 ? SIO_OK : ioError(errno);
    }
    WaitUnlessDiscarded(dev->discard, ms);
    return ::ioctl(dev->fd.get(), TIOCCBRK) == 0 ? SIO_OK : ioError(errno);
}

int32_t PosixBackend::watch(int32_t port, int epfd, int op, uint32_t events, uint64_t key)
{
    Use dev = ports_.use(port);
    return dev ? WatchDescriptor(dev->fd.get(), epfd, op, events, key) : SIO_NOTOPEN;
}

int32_t PosixBackend::lowLatency(int32_t port, bool on)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    std::lock_guard guard(dev->settingsLock);
    const int found = LowLatencyFlag(dev->fd.get());
    if (found < 0)
        return ioError(-found);
    if (!dev->foundLowLatency)
        dev->foundLowLatency = found == 1;
    // Off gives back what the driver had: a port the user keeps at low latency stays so.
    const bool want = on || *dev->foundLowLatency;
    if (const int e = SetLowLatencyFlag(dev->fd.get(), want))
        return e == EPERM ? SIO_REFUSED : ioError(e);
    return LowLatencyFlag(dev->fd.get()) == int(want) ? SIO_OK : SIO_REFUSED;
}

int32_t PosixBackend::setWriteTimeouts(int32_t port, int32_t ms)
{
    Use dev = ports_.use(port);
    if (!dev)
        return SIO_NOTOPEN;
    dev->writeTimeout = ms < 0 ? -1 : ms;
    return SIO_OK;
}

} // namespace pcomm
