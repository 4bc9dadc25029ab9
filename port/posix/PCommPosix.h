// The termios back end of PComm: real serial devices on Linux.
#pragma once

#include "DeviceTable.h"
#include "PComm.h"

#include <filesystem>

namespace pcomm {

class PosixBackend final : public Backend
{
public:
    // Port numbers resolve through portMapDir first (PortMap.h).
    explicit PosixBackend(std::filesystem::path portMapDir);
    ~PosixBackend() override;

    int32_t open(int32_t port) override;
    // Opens port on this device, whatever the map says.
    int32_t open(int32_t port, const std::filesystem::path &device);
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

private:
    struct Device;
    using Use = DeviceTable<Device>::Use;

    const std::filesystem::path mapDir_;
    DeviceTable<Device> ports_;
};

} // namespace pcomm
