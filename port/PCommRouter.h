// The back end PComm runs on by default: a port goes, when it opens, to the termios back end or
// to the network back end, as the port map names a device or a URL for its number, and every
// later call on it goes where its open went.
#pragma once

#include "PCommNet.h"
#include "PCommPosix.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace pcomm {

class RoutingBackend final : public Backend
{
public:
    explicit RoutingBackend(std::filesystem::path portMapDir);

    int32_t open(int32_t port) override;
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
    int32_t lines(int32_t port, int32_t dtrOn, int32_t rtsOn) override;
    int32_t watch(int32_t port, int epfd, int op, uint32_t events, uint64_t key) override;
    int32_t lowLatency(int32_t port, bool on) override;
    int32_t beginSettings(int32_t port) override;
    int32_t endSettings(int32_t port) override;
    // Before an open knows its back end: only the network one ever waits.
    int32_t cancelWaits(int32_t port, bool on) override;
    int32_t reopenOnly(int32_t port, const PortTarget *gone) override;

private:
    // Runs call on the back end the port opened on; SIO_NOTOPEN when it is not open.
    template <typename Call> int32_t routed(int32_t port, Call call);
    // SIO_OK unless a reopen must keep to another way than the one that led to target.
    int32_t keepsTheWay(int32_t port, const std::filesystem::path &target);

    const std::filesystem::path mapDir_;
    PosixBackend local_;
    NetBackend network_;
    std::mutex lock_;
    std::map<int32_t, Backend *> routes_;
    std::map<int32_t, PortTarget> reopenOnly_;
};

} // namespace pcomm
