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

// The output speed the device runs at, or a negated errno value. For a classic PC UART (8250 to
// 16550A) that is its clock's speed divided by the whole divisor the driver chose: the kernel
// reports the speed asked for, and a 16550 asked for 31,250 bit/s runs at 28,800.
int32_t LineSpeed(int fd);

// The speed a UART with clock speed baudBase (its clock divided by 16) runs at when asked for
// speed: baudBase divided by the nearest whole divisor.
int32_t UartSpeed(int32_t baudBase, int32_t speed);

} // namespace pcomm
