// Line speeds by number on Linux.
//
// termios has constants only for the classic speeds (B9600, B115200, ...); 7200 bit/s and other
// values need the kernel's termios2 interface with BOTHER. Its header <asm/termbits.h> redefines
// struct termios and cannot share a file with <termios.h>, so it lives here, alone.
#pragma once

#include <cstdint>

namespace pcomm {

// Sets input and output speed. 0 on success, otherwise an errno value.
int SetLineSpeed(int fd, int32_t speed);

// The output speed the device reports, or a negated errno value.
int32_t LineSpeed(int fd);

} // namespace pcomm
