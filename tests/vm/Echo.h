// A device that sends back every byte it gets, played on the descriptor of a terminal's other
// side: the rig's host side plays the virtual machine's UART and USB adapter with it, and the
// driver tests a pseudo-terminal.
//
// The descriptor is non-blocking and may take less than it is given: what it did not take yet
// waits here. Reading never stops, however much waits: QEMU's USB serial device hands the guest's
// bytes to its terminal with a write that blocks QEMU whole while nobody reads, so an echo that
// stopped reading until its own bytes went out would wait for ever.
#pragma once

#include <cstdint>
#include <string>

class Echo
{
public:
    explicit Echo(int fd) : fd_(fd) { }

    // The poll events to wait for now.
    short Events() const;
    // Takes what the descriptor offers and sends back what it can. False once the descriptor
    // reports an error or its other side is gone.
    bool Pump();
    uint64_t Echoed() const { return echoed_; }

private:
    int fd_;
    std::string waiting_; // from sent_ on
    size_t sent_ = 0;
    uint64_t echoed_ = 0;
};
