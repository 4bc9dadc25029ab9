// The RFC 2217 settings protocol of a network port: the requests for each setting, the server's
// answers matched to them, and the negotiation that opens a port.
//
// A server answers each setting with the value it now uses, in the order the settings came. A
// server may pass a setting over without a word (ser2net does so for modem lines its device
// lacks), so every exchange ends with a question whose answer shows that the server got past
// the settings before it. Answers are matched to requests by that order: an answer of a kind
// belongs to the oldest request of that kind still waiting, and every request sent before that
// one and still waiting was passed over. A request whose caller stopped waiting keeps its place,
// so that its late answer is never taken for a later request of its kind.
#pragma once

#include "BackendRules.h"
#include "Telnet.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace pcomm {

struct NetLink;

namespace rfc2217 {

// The kinds of setting a server answers.
enum Kind : size_t { kBaud, kDataSize, kParity, kStopSize, kFlowOut, kFlowIn, kDtr, kRts, kKinds };

// One setting, or one question, as it goes on the wire.
struct Request
{
    std::string wire;
    Kind kind;
};

Request SetBaud(uint32_t speed);
Request SetDataSize(uint8_t bits);
Request SetParity(uint8_t code);
Request SetStopSize(uint8_t bits);
// A SET-CONTROL value of kind kFlowOut, kFlowIn, kDtr or kRts.
Request SetControl(uint8_t value, Kind kind);

// The telnet parity code of a mode byte's parity, and back.
uint8_t ParityCode(int32_t mode);
int32_t ParityBits(uint8_t code);

// What the server said of one request.
struct Reply
{
    enum class State { Waiting, Answered, PassedOver };
    State state = State::Waiting;
    uint32_t value = 0;
};

// The replies to the requests of one exchange, in the order they were sent; filled in as the
// answers come, also after its caller stopped waiting.
using Replies = std::shared_ptr<std::vector<Reply>>;

// What the server said of the line, and the requests still waiting for its answer. Used under
// the link's rxLock.
class LineAnswers
{
public:
    // Requests about to be sent; their replies come in the result.
    Replies Expect(const std::vector<Request> &requests);
    // A COM-PORT message from the server.
    void Take(const telnet::Message &message);

    // The line as the server last described it: what it confirmed, the defaults until then.
    uint32_t speed = 9600;
    std::array<uint8_t, kKinds> value { 0 /* speed above */, 8, telnet::PARITY_NONE, 1,
        telnet::FLOW_OUT_NONE, telnet::FLOW_IN_NONE, 0, 0 }; // DTR and RTS 0: never confirmed
    int modemInputs = -1; // NOTIFY-MODEMSTATE bits, once the server sent them
    // A request went unanswered: the next exchanges do not wait until answers come again.
    bool stalled = false;

private:
    struct Waiting
    {
        Kind kind;
        Replies replies;
        size_t index;
    };
    // A server that answers nothing must not make the list grow without end.
    static constexpr size_t kMostWaiting = 256;
    std::deque<Waiting> waiting_;
};

// The sio_* views of the line the server described.
int32_t SpeedOf(const LineAnswers &line);
int32_t ModeOf(const LineAnswers &line);
int32_t FlowOf(const LineAnswers &line, int32_t dsrFlow);
int32_t ModemOf(const LineAnswers &line, bool telnet);

// Expects the requests, whose replies fill in as the answers come, and adds their bytes to wire,
// for Await to send.
Replies Queue(NetLink &l, const std::vector<Request> &requests, std::string &wire);

// Waits until every reply of each set is in (answered or passed over), first sending wire and
// then a question after them all, so that a passed-over request shows. Ends at the deadline (at
// once while the server is stalled) with SIO_TIMEOUT, with SIO_CANCELLED once cancelFd turns
// readable, or with SIO_GONE when the connection ends.
int32_t Await(NetLink &l, const std::vector<Replies> &sets, Clock::time_point deadline,
    int cancelFd, const std::string &wire = {});

// Queue and Await in one. The caller holds the link's settingsLock (or has the link to itself),
// so that exchanges do not interleave.
int32_t Exchange(NetLink &l, const std::vector<Request> &requests, Clock::time_point deadline,
    int cancelFd, std::vector<Reply> &replies);

// Agrees on COM-PORT and brings the line to what sio_open promises: 9600 8N1, no flow control,
// by the deadline. SIO_PROTOCOL for a server that does not speak RFC 2217, or that sends data
// enough to fill the receive buffer before it agrees (a raw port, most likely).
int32_t Negotiate(NetLink &l, Clock::time_point deadline, int cancelFd);

} // namespace rfc2217
} // namespace pcomm
