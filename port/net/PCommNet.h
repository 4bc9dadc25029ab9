// The network back end of PComm: serial ports behind a TCP server such as ser2net.
//
// rfc2217:// ports speak telnet with the COM-PORT option: settings go to the server, which
// answers each with the value now in force; that answer is what ReadLineState reports. A server
// that does not answer a setting while it answers the commands sent after it did not take it
// (ser2net does so for modem lines a pseudo-terminal lacks). tcp:// ports carry raw bytes: their
// settings are kept as asked and reach nothing (LineState::forwarded is false).
//
// Received data waits in a bounded buffer; once it is full the socket is no longer read, so the
// server meets back-pressure as a local device does. Watch hands the polling threads an epoll set
// of the port's own that reports the socket and the data buffered, so bytes decoded by any call
// are served without waiting for the network.
#pragma once

#include "DeviceTable.h"
#include "PComm.h"
#include "PortMap.h"

#include <chrono>
#include <filesystem>

namespace pcomm {

class NetBackend final : public Backend
{
public:
    // Connecting, resolving the name included, and the RFC 2217 negotiation end within this.
    static constexpr std::chrono::seconds OpenTimeout { 5 };
    // How long a setting waits for the server's answer.
    static constexpr std::chrono::seconds AnswerTimeout { 2 };
    // Received data held for the reader, at most.
    static constexpr size_t ReceiveBuffer = 64 * 1024;

    // Port numbers resolve through portMapDir (PortMap.h); a number whose link names no network
    // port does not open here (SIO_NODEVICE).
    explicit NetBackend(std::filesystem::path portMapDir);
    ~NetBackend() override;

    int32_t open(int32_t port) override;
    int32_t open(int32_t port, const PortUrl &url);
    int32_t close(int32_t port) override;
    int32_t baud(int32_t port, int32_t speed) override;
    int32_t ioctl(int32_t port, int32_t speedCode, int32_t mode) override;
    int32_t getflow(int32_t port) override;
    int32_t flowctrl(int32_t port, int32_t bits) override;
    int32_t dtr(int32_t port, int32_t on) override;
    int32_t rts(int32_t port, int32_t on) override;
    int32_t flush(int32_t port, int32_t func) override;
    int32_t iqueue(int32_t port) override;
    int32_t read(int32_t port, uint8_t *buf, int32_t len) override;
    int32_t write(int32_t port, const uint8_t *buf, int32_t len) override;
    int32_t setWriteTimeouts(int32_t port, int32_t ms) override;
    int32_t lineState(int32_t port, LineState &state) override;
    int32_t modemStatus(int32_t port) override;
    int32_t sendBreak(int32_t port, int32_t ms) override;
    int32_t watch(int32_t port, int epfd, int op, uint32_t events, uint64_t key) override;

    // One open port; known to the source file only.
    struct Link;

private:
    using Use = DeviceTable<Link>::Use;
    // Runs call on the open port with its receiving side locked; SIO_NOTOPEN when not open.
    template <typename Call> int32_t received(int32_t port, Call call);

    const std::filesystem::path mapDir_;
    DeviceTable<Link> ports_;
};

} // namespace pcomm
