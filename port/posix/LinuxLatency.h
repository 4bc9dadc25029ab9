// Low latency on Linux: the driver flag ASYNC_LOW_LATENCY of struct serial_struct, read with
// TIOCGSERIAL and written with TIOCSSERIAL. Kept apart as the kernel's own serial header is, like
// the speeds' termios2.
#pragma once

namespace pcomm {

// 1 when the driver hands input over at once, 0 when it may gather it first, or a negated errno
// value (ENOTTY or EINVAL: the driver has no such flag, as a pseudo-terminal).
int LowLatencyFlag(int fd);

// Turns the flag on or off, changing nothing else of the driver's. 0, or an errno value; a user
// without privileges may change this flag, so EPERM means the driver would not.
int SetLowLatencyFlag(int fd, bool on);

} // namespace pcomm
