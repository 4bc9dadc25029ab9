// A device that sends back every byte it gets, played on the descriptor of a terminal's other
// side: the rig's host side plays the virtual machine's UART and USB adapter with it, and the
// driver tests a pseudo-terminal.
//
// The descriptor is non-blocking and may take less than it is given. What it did not take yet
// waits here, and while much waits the echo stops reading, so that a flood is slowed down by the
// terminal's own buffers rather than dropped.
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
    static constexpr size_t kMaxWaiting = 1 << 20;

    int fd_;
    std::string waiting_; // from sent_ on
    size_t sent_ = 0;
    uint64_t echoed_ = 0;
};
