// The devices the driver tests run on, and what each one's driver is known to do.
//
// A pseudo-terminal everywhere. In the rig's virtual machine (its kernel command line carries the
// word serialdesk-rig) also the kernel's own drivers, one part of the run after the other (the
// variable RIG_PART names the part; see make-initramfs.sh):
//   Base    the 16550A UART /dev/ttyS1 (8250) and the FTDI FT232 USB adapter /dev/ttyUSB0
//           (ftdi_sio), whose other sides the rig's host side plays as devices that send back
//           every byte they get;
//   CdcAcm  a USB CDC-ACM device /dev/ttyACM0 (cdc_acm), made in the guest by g_serial on
//           dummy_hcd, whose device end /dev/ttyGS0 the test plays as such a device; pulled out
//           and plugged in by unloading and loading g_serial;
//   Ch340, Cp2102, Pl2303   an adapter chip at /dev/ttyUSB0 (ch341, cp210x, pl2303) played over
//           FunctionFS by a program of tools/usbchip that sends back every byte and records what
//           the driver asked the chip for.
// Outside the machine no /dev/ttyS* is ever opened.
#pragma once

#include "ConfigHome.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Who plays the device's other side.
enum class RigFar {
    Pty, // the test, on the pseudo-terminal's master
    Host, // the rig's host side, through QEMU
    Gadget, // the test, on g_serial's /dev/ttyGS0
    Chip, // a chip program of tools/usbchip
};

struct RigDevice
{
    std::string name; // the last part of each test's name: Pty, Uart16550, Ftdi, CdcAcm, Ch340...
    std::string path; // empty for the pseudo-terminal, which each test makes
    int32_t port; // its COM number: the fixed rule's, or 1 pinned for the pseudo-terminal
    int32_t fastSpeed; // the speed of the byte-for-byte tests
    int32_t fastest; // the highest speed the driver takes (a UART falls back to 9600 above it)
    int32_t baudBase; // a UART's clock over 16, which it divides by a whole number; 0 for others
    std::map<int32_t, int32_t> readBack; // speeds the driver reads back as another one it runs at
    std::vector<int> dataBits; // the numbers of data bits the driver takes
    bool parity; // takes every parity, not only none
    bool modemLines;
    bool loopback; // can wire its outputs to its inputs (the UART's loopback)
    bool pluggable; // can go away and come back
    bool breaks; // takes a BREAK
    int64_t bulkBytes; // each way in the bulk test; 0 where the line is too slow for it
    RigFar far;
    std::string description; // as the port list gives it
    std::string chip; // the chip's program, for RigFar::Chip
    // How the rate a chip was asked for relates to the speed the program reports: the same, or,
    // where the driver does not tell, within this fraction of it up to the fastest speed (and at
    // the fastest one above it).
    bool chipRateReadBack = false;
    double chipRateError = 0;
    bool flowReachesChip = false; // the driver passes RTS/CTS and XON/XOFF on to the chip
    bool fiveBitsTwoStopsAsOneAndAHalf = false; // 5 data bits and 2 stop bits go as 1.5
    // The driver takes ASYNC_LOW_LATENCY (8250, ftdi_sio); cdc_acm and the chips' drivers keep
    // their flag as it is, and the port reads as before.
    bool lowLatency = false;

    // The speed the driver reads back when asked for speed.
    int32_t ReadsBack(int32_t speed) const;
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
// The devices of this part: the pseudo-terminal alone outside the rig.
std::vector<RigDevice> RigDevices();
// The devices among RigDevices that keep the named property.
std::vector<RigDevice> RigDevicesWhere(bool RigDevice::*property);
// The chips among RigDevices.
std::vector<RigDevice> RigChips();

// Asks the rig's host side for something ("unplug", "plug") on the console.
void RigRequest(const char *request);

// One line a chip program recorded: "T what args..." (tools/usbchip/UsbChip.h).
struct ChipRecord
{
    int64_t us; // CLOCK_MONOTONIC of the machine, in microseconds
    std::string what;
    std::vector<std::string> args;

    // The words after what, as one text: "8 N 1".
    std::string Text() const;
};

// The last of records from index from on that is what, or nothing.
std::optional<ChipRecord> LatestChipRecord(
    const std::vector<ChipRecord> &records, const std::string &what, size_t from = 0);

class ChipProgram;

// The far side of a device under test, for one test: for the pseudo-terminal, its master played
// as an echo on a thread and pinned as COM1 in home's port map; for g_serial's device, its
// /dev/ttyGS0 played so; for the FTDI and the UART, the rig's host side; for a chip, its program
// (one for the whole run), powered up afresh for the test. Unplug and Plug pull the device out
// and put it back, and return once the system shows it.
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

    // A chip's record since it was powered up for this test, with everything it recorded before
    // this call began.
    std::vector<ChipRecord> ChipRecords() const;
    // The chip's input lines from now on: words of CTS, DSR, DCD and RI.
    void SetChipInputs(const std::string &lines);

private:
    void startEcho(int fd);
    void stopEcho();
    bool openGadgetEnd();

    const RigDevice device_;
    std::unique_ptr<PtyDevice> pty_;
    UniqueFd gadgetEnd_; // /dev/ttyGS0
    ChipProgram *chip_ = nullptr;
    size_t chipSince_ = 0;
    UniqueFd stop_; // ends the echo thread
    std::thread echo_;
};
