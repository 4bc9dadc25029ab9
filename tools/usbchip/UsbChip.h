// A USB serial adapter chip played from user space, for the driver rig (tests/vm).
//
// The kernel's gadget side makes this possible without hardware: dummy_hcd is a USB controller
// that is host and device at once, and FunctionFS lets a program be the device's function. The
// program makes a gadget in configfs with the chip's vendor and product numbers and strings,
// mounts FunctionFS, writes the chip's one interface (bulk IN and OUT, and an interrupt IN where
// the chip has one), answers the class and vendor requests the kernel's driver sends (the model
// of each chip: Ch340.cpp, Cp2102.cpp, Pl2303.cpp), sends back every byte it gets as a loopback
// plug on the chip's TX and RX would, and tells the driver of its input lines.
//
// It records on its standard output what the driver asked the chip for, one line each, led by
// the time of CLOCK_MONOTONIC in microseconds when the request came:
//   T rate BITS_PER_SECOND       the rate its divisor registers or rate request make
//   T format DATA PARITY STOP    data bits, parity N/O/E/M/S, stop bits 1/1.5/2
//   T lines DTR RTS              the output lines after any request that sets them, 1 for on
//   T break 1|0
//   T flow none|rtscts|xonxoff
//   T request TYPE REQ VALUE INDEX LENGTH   a request the model does not know (stalled)
// and, of its own life, "T ready" (the host configured it), "T disabled", "T unplug",
// "T plug", "T reset" and "T inputs LINES". Commands come on its standard input, one a line:
//   inputs [CTS] [DSR] [DCD] [RI]   the input lines that are on from now
//   unplug | plug                   the chip leaves the bus, or comes back
//   reset                           pulled out, powered up afresh with nothing queued and its
//                                   input lines off, and plugged in again
//   sync WORD                       recorded as it is, after every request the host saw
//                                   answered before it
// When its input ends it leaves the bus, takes its gadget away and ends.
//
//   CHIP [UDC]      UDC defaults to dummy_udc.0
#pragma once

#include <linux/usb/ch9.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What the host sees of the chip before its driver speaks to it.
struct UsbChipIdentity
{
    std::string name; // of the gadget and of its FunctionFS instance
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t release = 0; // bcdDevice
    std::string maker; // the device's strings; an empty one is left out
    std::string productName;
    std::string serial;
    uint8_t subclass = 0; // of its vendor-specific interface
    uint8_t protocol = 0;
    uint16_t statusSize = 0; // bytes of an interrupt IN packet; 0 for a chip without one
};

// The modem input lines, as bits.
enum : uint8_t { kInputCts = 1, kInputDsr = 2, kInputDcd = 4, kInputRi = 8 };

// The chip's record on its standard output; safe from any thread.
class UsbChipRecord
{
public:
    void Rate(int64_t bitsPerSecond);
    // parity is one of N, O, E, M, S; stop is "1", "1.5" or "2".
    void Format(int dataBits, char parity, const char *stop);
    void Lines(bool dtr, bool rts);
    void Break(bool on);
    void Flow(const char *kind);
    void Line(const std::string &text);

private:
    std::mutex lock_;
};

class UsbChipModel
{
public:
    virtual ~UsbChipModel() = default;
    virtual UsbChipIdentity Identity() const = 0;
    // Back to the state the chip powers up in.
    virtual void PowerUp() = 0;
    // One class or vendor request of the driver; the gadget framework answers the standard ones.
    // data is what an OUT request carries; an IN request's answer goes into answer (cut to
    // wLength). False stalls the request.
    virtual bool Request(const usb_ctrlrequest &setup, const std::vector<uint8_t> &data,
        std::vector<uint8_t> &answer, UsbChipRecord &record)
        = 0;
    // The input lines (kInput* bits) from now on, and the interrupt packet that tells the driver
    // of them; empty for a chip without an interrupt endpoint.
    virtual std::vector<uint8_t> SetInputs(uint8_t lines) = 0;
};

// Plays model until the standard input ends; the process's exit status.
int RunUsbChip(UsbChipModel &model, int argc, char **argv);
