#include "LinuxSpeed.h"

#include <asm/termbits.h>
#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <algorithm>
#include <utility>

namespace pcomm {

namespace {

// The classic speeds keep their own codes, so that stty and other tools read them as usual.
tcflag_t speedCode(int32_t speed)
{
    static constexpr std::pair<int32_t, tcflag_t> codes[] = { { 50, B50 }, { 75, B75 },
        { 110, B110 }, { 134, B134 }, { 150, B150 }, { 200, B200 }, { 300, B300 }, { 600, B600 },
        { 1200, B1200 }, { 1800, B1800 }, { 2400, B2400 }, { 4800, B4800 }, { 9600, B9600 },
        { 19200, B19200 }, { 38400, B38400 }, { 57600, B57600 }, { 115200, B115200 },
        { 230400, B230400 }, { 460800, B460800 }, { 500000, B500000 }, { 576000, B576000 },
        { 921600, B921600 }, { 1000000, B1000000 }, { 1152000, B1152000 }, { 1500000, B1500000 },
        { 2000000, B2000000 }, { 2500000, B2500000 }, { 3000000, B3000000 },
        { 3500000, B3500000 }, { 4000000, B4000000 } };
    for (auto [value, code] : codes)
        if (value == speed)
            return code;
    return BOTHER;
}

} // namespace

int SetLineSpeed(int fd, int32_t speed)
{
    termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    const tcflag_t code = speedCode(speed);
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(speed);
    t.c_ospeed = static_cast<speed_t>(speed);
    while (::ioctl(fd, TCSETS2, &t) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int32_t UartSpeed(int32_t baudBase, int32_t speed)
{
    if (baudBase <= 0 || speed <= 0)
        return speed;
    const int64_t divisor = std::max<int64_t>(1, (int64_t(baudBase) + speed / 2) / speed);
    return int32_t(baudBase / divisor);
}

int32_t LineSpeed(int fd)
{
    termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return -errno;
    const auto speed = static_cast<int32_t>(t.c_ospeed);
    // Only the classic UARTs divide their clock by a whole number alone; later ones and USB
    // adapters have fractional divisors or other clocks, and report their speed as it is.
    serial_struct serial {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type >= PORT_8250
        && serial.type <= PORT_16550A)
        return UartSpeed(serial.baud_base, speed);
    return speed;
}

} // namespace pcomm
