// A network port's connection: the socket, the bytes received and waiting for the reader, and the
// bytes that must go out before any other.
//
// Received data waits in a bounded buffer; once it is full the socket is no longer read, so the
// server meets back-pressure as a local device does. The link's own epoll set (events) reports
// the socket and a signal (ready) that is up while decoded bytes wait or the connection ended, so
// that bytes decoded by any call are served without waiting for the network. On an RFC 2217
// port every byte received goes through the telnet decoder, and what the server says of the line
// goes to the settings protocol (Rfc2217.h).
#pragma once

#include "BackendRules.h"
#include "DeviceTable.h"
#include "Rfc2217.h"
#include "Telnet.h"
#include "UniqueFd.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace pcomm {

struct NetLink : OpenPort
{
    // Received data held for the reader, at most.
    static constexpr size_t ReceiveBuffer = 64 * 1024;

    explicit NetLink(bool rfc2217);
    bool valid() const { return events && ready && answered && discard; }
    size_t buffered() const { return rxEnd - rxBegin; }

    const bool telnet;
    UniqueFd sock;
    UniqueFd events; // what Watch hands the workers
    UniqueFd ready; // data waits, or the end
    UniqueFd answered; // a COM-PORT message came
    DiscardSignal discard; // ends a waiting write
    std::atomic<int32_t> writeTimeout { 0 };
    std::atomic<int32_t> dsrFlow { 0 };
    // One exchange of settings at a time; guards batch and settleBy too.
    std::mutex settingsLock;
    // Between BeginSettings and EndSettings: the replies the batch waits for.
    std::optional<std::vector<rfc2217::Replies>> batch;
    std::string batchWire; // the batch's settings, sent together when it ends
    // The end of the open's time, for the settings that follow it at once.
    std::optional<Clock::time_point> settleBy;
    std::optional<Clock::time_point> batchBy; // when the batch under way must be answered
    // Readable while the port's waits are called off, or -1; cancelKeeper keeps it open.
    int cancel = -1;
    std::shared_ptr<void> cancelKeeper;

    // Receiving, and what the server said; a sender may be taken (txLock) under this lock.
    std::mutex rxLock;
    telnet::Client client;
    std::vector<uint8_t> rx = std::vector<uint8_t>(ReceiveBuffer);
    size_t rxBegin = 0;
    size_t rxEnd = 0;
    std::array<uint8_t, 16 * 1024> wire {};
    bool ended = false; // the connection is closed or failed
    bool readySet = false;
    rfc2217::LineAnswers line;

    // Sending: bytes that must go out before any other (a reply, a command, the second half of
    // a doubled IAC).
    std::mutex txLock;
    std::string txRest;
    std::string txWire;
};

// Hands bytes to the socket without waiting; retries EINTR.
ssize_t SendSome(int sock, const void *data, size_t size);

// Raises (on) or lowers an eventfd signal.
void SetSignal(int fd, bool on);

// Sends what must go first, as far as the socket takes it. txLock held.
int32_t PushFirst(NetLink &l);

// Queues bytes to go before any other and sends as much as the socket takes.
int32_t SendFirst(NetLink &l, std::string_view bytes);

// Reads what the socket holds, as far as the buffer has room, and acts on what the server said;
// a few milliseconds' and some 64 KiB's worth at most, so that the rest waits for the next pump.
// rxLock held, as for everything below that reads or changes the receiving side.
void Pump(NetLink &l);

// Brings the ready signal in line with what waits.
void UpdateReady(NetLink &l);

// Why a server closed the connection before the port was open, as far as its last words tell:
// ser2net says so when its device is held by another client or cannot be opened.
int32_t ClosedReason(const NetLink &l);

// Ends the connection; for DeviceTable's close.
void Release(NetLink &l);

} // namespace pcomm
