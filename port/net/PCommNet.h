// The network back end of PComm: serial ports behind a TCP server such as ser2net.
//
// rfc2217:// ports speak telnet with the COM-PORT option: settings go to the server, which
// answers each with the value now in force; that answer is what ReadLineState reports
// (Rfc2217.h matches answers to settings). tcp:// ports carry raw bytes: their settings are kept
// as asked and reach nothing (LineState::forwarded is false). The connection itself, its bounded
// receive buffer and what Watch hands the polling threads are the link's (NetLink.h).
#pragma once

#include "DeviceTable.h"
#include "NetLink.h"
#include "PComm.h"
#include "PortMap.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace pcomm {

class NetBackend final : public Backend
{
public:
    // Connecting, resolving the name included, and the RFC 2217 negotiation end within this.
    static constexpr std::chrono::seconds OpenTimeout { 5 };
    // How long a setting waits for the server's answer.
    static constexpr std::chrono::seconds AnswerTimeout { 2 };
    // Received data held for the reader, at most.
    static constexpr size_t ReceiveBuffer = NetLink::ReceiveBuffer;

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
    int32_t beginSettings(int32_t port) override;
    int32_t endSettings(int32_t port) override;
    int32_t cancelWaits(int32_t port, bool on) override;

    // What calls off the waits of one port number.
    struct Cancel;

private:
    using Use = DeviceTable<NetLink>::Use;
    // Runs call on the open port with its receiving side locked; SIO_NOTOPEN when not open.
    template <typename Call> int32_t received(int32_t port, Call call);
    // Made when first asked for; kept while the port's waits are called off or something holds
    // it (an open under way, an open port), and dropped with its eventfd once neither is true.
    std::shared_ptr<Cancel> cancelOf(int32_t port);
    void forgetCancel(int32_t port);
    // The open, with what calls it off.
    int32_t openWith(int32_t port, const PortUrl &url, std::shared_ptr<Cancel> cancel);

    const std::filesystem::path mapDir_;
    DeviceTable<NetLink> ports_;
    std::mutex cancelLock_;
    std::map<int32_t, std::shared_ptr<Cancel>> cancels_;
};

} // namespace pcomm
