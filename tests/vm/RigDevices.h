// The devices the driver tests run on, and what each one's driver is known to do.
//
// A pseudo-terminal everywhere. In the rig's virtual machine (its kernel command line carries the
// word serialdesk-rig) also the kernel's own drivers: the 16550A UART /dev/ttyS1 (8250) and the
// FTDI FT232 USB adapter /dev/ttyUSB0 (ftdi_sio), whose other sides the rig's host side plays as
// devices that send back every byte they get. Outside the machine no /dev/ttyS* is ever opened.
#pragma once

#include "ConfigHome.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

struct RigDevice
{
    std::string name; // the last part of each test's name: Pty, Uart16550, Ftdi
    std::string path; // empty for the pseudo-terminal, which each test makes
    int32_t port; // its COM number: the fixed rule's, or 1 pinned for the pseudo-terminal
    int32_t fastSpeed; // the speed of the byte-for-byte tests
    int32_t fastest; // the highest speed the driver takes; faster ones it refuses
    int32_t baudBase; // a UART's clock over 16, which it divides by a whole number; 0 for others
    std::vector<int> dataBits; // the numbers of data bits the driver takes
    bool parity; // takes every parity, not only none
    bool modemLines;
    bool loopback; // can wire its outputs to its inputs (the UART's loopback)
    bool pluggable; // can go away and come back
    int64_t bulkBytes; // each way in the bulk test; 0 where the line is too slow for it

    // Whether the device runs at speed when asked for it (a UART within 2 % of it).
    bool Takes(int32_t speed) const;
};

inline std::ostream &operator<<(std::ostream &out, const RigDevice &device)
{
    return out << device.name;
}

// The UART's loopback for TIOCMBIS and TIOCMBIC: TIOCM_LOOP of <asm-generic/termios.h>, which
// glibc's headers do not give.
inline constexpr int ModemLoopback = 0x8000;

// True inside the rig's virtual machine.
bool InRig();
// The pseudo-terminal, and inside the rig the UART and the USB adapter.
std::vector<RigDevice> RigDevices();
// The devices among RigDevices that keep the named property.
std::vector<RigDevice> RigDevicesWhere(bool RigDevice::*property);

// Asks the rig's host side for something ("unplug", "plug") on the console.
void RigRequest(const char *request);

// The far side of a device under test, for one test: for the pseudo-terminal, its master played
// as an echo on a thread and pinned as COM1 in home's port map; for the others, the rig's host
// side. Unplug and Plug pull the device out and put it back, and return once the system shows it.
class DeviceSide
{
public:
    DeviceSide(const RigDevice &device, ConfigHome &home);
    ~DeviceSide();
    DeviceSide(const DeviceSide &) = delete;
    DeviceSide &operator=(const DeviceSide &) = delete;

    // The device node the port opens.
    std::string Path() const;
    // False when the system did not show the change in time.
    bool Unplug();
    bool Plug();

private:
    void stopEcho();

    const RigDevice device_;
    std::unique_ptr<PtyDevice> pty_;
    UniqueFd stop_; // ends the echo thread
    std::thread echo_;
};
