#include "LinuxLatency.h"

#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace pcomm {

int LowLatencyFlag(int fd)
{
    serial_struct serial {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return -errno;
    return (serial.flags & ASYNC_LOW_LATENCY) ? 1 : 0;
}

int SetLowLatencyFlag(int fd, bool on)
{
    // Everything else goes back as it was read: without privileges the kernel refuses any other
    // change.
    serial_struct serial {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return errno;
    if (on)
        serial.flags |= ASYNC_LOW_LATENCY;
    else
        serial.flags &= ~ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &serial) == 0 ? 0 : errno;
}

} // namespace pcomm
