// A recording stand-in for the serial library.
//
// It plays a well-behaved device on any port number and records every call with its arguments,
// so that tests can check exact call sequences. Results can be scripted per function, received
// data fed in chunks, and the device unplugged. A scripted result changes nothing in the device,
// so a scripted failure of a setting leaves the device running at what it had, as
// ReadLineState then reports. Thread-safe: polling threads call it too.
//
// Watch, ReadLineState and ModemStatus are not recorded (the polling threads and the window call
// them on their own schedule); SendBreak and LowLatency are, as "SendBreak" and "LowLatency".
#pragma once

#include "PComm.h"
#include "UniqueFd.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace pcomm {

struct Call
{
    std::string fn; // "sio_open", "sio_ioctl", ...
    std::vector<int32_t> args; // the port, then the integer arguments (the length for read/write)
    std::string data; // the bytes of sio_write
    std::chrono::steady_clock::time_point at {}; // when it was made; not compared
    bool operator==(const Call &other) const
    {
        return fn == other.fn && args == other.args && data == other.data;
    }
};
std::ostream &operator<<(std::ostream &out, const Call &call);

class RecordingBackend final : public Backend
{
public:
    // The next calls of fn (such as "sio_getflow") return these values, in order, instead of
    // the simulated answer; a scripted call changes no simulated state.
    void Script(const std::string &fn, std::vector<int32_t> results);
    // Bytes the device sends: counted by sio_iqueue, delivered by sio_read.
    void Feed(const std::string &bytes);
    // From now on every call fails with SIO_GONE, as for a pulled-out adapter.
    void Unplug();
    // The modem input lines the device shows (SIO_MODEM_CTS ...), or SIO_NOMODEM for none.
    void SetModemInputs(int32_t bits);

    std::vector<Call> Calls() const;
    // The recorded calls of one function only.
    std::vector<Call> Calls(const std::string &fn) const;
    void ClearCalls();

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
    int32_t lowLatency(int32_t port, bool on) override;
    int32_t lines(int32_t port, int32_t dtrOn, int32_t rtsOn) override;
    int32_t watch(int32_t port, int epfd, int op, uint32_t events, uint64_t key) override;

private:
    // What the device of one open port runs at.
    struct Line
    {
        LineState state;
        UniqueFd readable; // an eventfd, signalled while bytes wait or the device is gone
        bool signalled = false;
    };

    // Records the call; returns true with result set when a scripted or failure answer applies.
    bool record(Call call, int32_t &result);
    int32_t ifOpen(int32_t port) const { return open_.count(port) ? SIO_OK : SIO_NOTOPEN; }
    // Brings every port's readable signal in line with what waits.
    void signal();

    mutable std::mutex lock_;
    std::vector<Call> calls_;
    std::map<std::string, std::deque<int32_t>> scripted_;
    std::map<int32_t, Line> open_;
    std::string incoming_;
    bool unplugged_ = false;
    int32_t modemInputs_ = 0;
};

} // namespace pcomm
