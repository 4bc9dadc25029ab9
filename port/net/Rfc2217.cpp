#include "Rfc2217.h"

#include "NetLink.h"
#include "PComm.h"

#include <algorithm>
#include <limits>
#include <poll.h>

namespace pcomm::rfc2217 {
namespace tn = telnet;

namespace {

// The kind of setting a server message answers, or kKinds.
size_t kindOf(const tn::Message &m)
{
    switch (m.command) {
    case tn::SET_BAUDRATE:
        return kBaud;
    case tn::SET_DATASIZE:
        return kDataSize;
    case tn::SET_PARITY:
        return kParity;
    case tn::SET_STOPSIZE:
        return kStopSize;
    case tn::SET_CONTROL:
        if (m.value <= tn::FLOW_OUT_HARDWARE || m.value == tn::FLOW_OUT_DCD
            || m.value == tn::FLOW_OUT_DSR)
            return kFlowOut;
        if (m.value >= tn::DTR_ASK && m.value <= tn::DTR_OFF)
            return kDtr;
        if (m.value >= tn::RTS_ASK && m.value <= tn::RTS_OFF)
            return kRts;
        if ((m.value >= tn::FLOW_IN_ASK && m.value <= tn::FLOW_IN_HARDWARE)
            || m.value == tn::FLOW_IN_DTR)
            return kFlowIn;
        return kKinds;
    default:
        return kKinds;
    }
}

// A question whose answer only tells that the server got this far: it changes nothing.
Request question()
{
    return SetControl(tn::FLOW_OUT_ASK, kFlowOut);
}

bool allIn(const std::vector<Replies> &sets)
{
    for (const Replies &replies : sets)
        for (const Reply &r : *replies)
            if (r.state == Reply::State::Waiting)
                return false;
    return true;
}

} // namespace

Request SetBaud(uint32_t speed)
{
    return { tn::SetBaudRate(speed), kBaud };
}

Request SetDataSize(uint8_t bits)
{
    return { tn::ComPortCommand(tn::SET_DATASIZE, bits), kDataSize };
}

Request SetParity(uint8_t code)
{
    return { tn::ComPortCommand(tn::SET_PARITY, code), kParity };
}

Request SetStopSize(uint8_t bits)
{
    return { tn::ComPortCommand(tn::SET_STOPSIZE, bits), kStopSize };
}

Request SetControl(uint8_t value, Kind kind)
{
    return { tn::ComPortCommand(tn::SET_CONTROL, value), kind };
}

uint8_t ParityCode(int32_t mode)
{
    switch (mode & SIO_PARITY_MASK) {
    case SIO_P_ODD:
        return tn::PARITY_ODD;
    case SIO_P_EVEN:
        return tn::PARITY_EVEN;
    case SIO_P_MARK:
        return tn::PARITY_MARK;
    case SIO_P_SPACE:
        return tn::PARITY_SPACE;
    default:
        return tn::PARITY_NONE;
    }
}

int32_t ParityBits(uint8_t code)
{
    switch (code) {
    case tn::PARITY_ODD:
        return SIO_P_ODD;
    case tn::PARITY_EVEN:
        return SIO_P_EVEN;
    case tn::PARITY_MARK:
        return SIO_P_MARK;
    case tn::PARITY_SPACE:
        return SIO_P_SPACE;
    default:
        return SIO_P_NONE;
    }
}

Replies LineAnswers::Expect(const std::vector<Request> &requests)
{
    auto replies = std::make_shared<std::vector<Reply>>(requests.size());
    for (size_t i = 0; i < requests.size(); ++i)
        waiting_.push_back({ requests[i].kind, replies, i });
    while (waiting_.size() > kMostWaiting) {
        Waiting &oldest = waiting_.front();
        (*oldest.replies)[oldest.index].state = Reply::State::PassedOver;
        waiting_.pop_front();
    }
    return replies;
}

void LineAnswers::Take(const tn::Message &m)
{
    if (m.command == tn::NOTIFY_MODEMSTATE)
        modemInputs = int(m.value);
    const size_t kind = kindOf(m);
    if (kind == kKinds)
        return;
    const bool asking = m.value == 0 || (kind == kDtr && m.value == tn::DTR_ASK)
        || (kind == kRts && m.value == tn::RTS_ASK)
        || (kind == kFlowIn && m.value == tn::FLOW_IN_ASK);
    // The echo of a question tells nothing about the line.
    if (!asking && kind == kBaud)
        speed = m.value;
    else if (!asking)
        value[kind] = uint8_t(m.value);
    stalled = false;
    const auto mine = std::find_if(
        waiting_.begin(), waiting_.end(), [&](const Waiting &w) { return w.kind == kind; });
    // An answer nobody asked for (a server telling of a change) resolves nothing.
    if (mine == waiting_.end())
        return;
    // The server answers in order: what it skipped before this one it will never answer.
    for (auto it = waiting_.begin(); it != mine; ++it)
        (*it->replies)[it->index].state = Reply::State::PassedOver;
    (*mine->replies)[mine->index] = { Reply::State::Answered, m.value };
    waiting_.erase(waiting_.begin(), mine + 1);
}

int32_t SpeedOf(const LineAnswers &line)
{
    return int32_t(std::min<uint32_t>(line.speed, std::numeric_limits<int32_t>::max()));
}

int32_t ModeOf(const LineAnswers &line)
{
    const uint8_t size = line.value[kDataSize];
    return (size >= 5 && size <= 8 ? size - 5 : SIO_BIT_8)
        | (line.value[kStopSize] == 2 ? SIO_STOP_2 : 0) | ParityBits(line.value[kParity]);
}

int32_t FlowOf(const LineAnswers &line, int32_t dsrFlow)
{
    const bool hardware = line.value[kFlowOut] == tn::FLOW_OUT_HARDWARE
        && line.value[kFlowIn] == tn::FLOW_IN_HARDWARE;
    return (hardware ? SIO_CTS_FLOW : 0) | dsrFlow
        | (line.value[kFlowOut] == tn::FLOW_OUT_XON ? SIO_XON_OUT : 0)
        | (line.value[kFlowIn] == tn::FLOW_IN_XON ? SIO_XON_IN : 0);
}

int32_t ModemOf(const LineAnswers &line, bool telnet)
{
    if (!telnet || (line.value[kDtr] == 0 && line.value[kRts] == 0))
        return SIO_NOMODEM;
    int32_t bits = (line.value[kDtr] == tn::DTR_ON ? SIO_MODEM_DTR : 0)
        | (line.value[kRts] == tn::RTS_ON ? SIO_MODEM_RTS : 0);
    if (line.modemInputs >= 0) {
        bits |= ((line.modemInputs & tn::MODEM_CTS) ? SIO_MODEM_CTS : 0)
            | ((line.modemInputs & tn::MODEM_DSR) ? SIO_MODEM_DSR : 0)
            | ((line.modemInputs & tn::MODEM_DCD) ? SIO_MODEM_DCD : 0)
            | ((line.modemInputs & tn::MODEM_RI) ? SIO_MODEM_RI : 0);
    }
    return bits;
}

Replies Queue(NetLink &l, const std::vector<Request> &requests, std::string &wire)
{
    for (const Request &r : requests)
        wire += r.wire;
    std::lock_guard guard(l.rxLock);
    return l.line.Expect(requests);
}

int32_t Await(NetLink &l, const std::vector<Replies> &sets, Clock::time_point deadline,
    int cancelFd, const std::string &wire)
{
    std::vector<Replies> all = sets;
    std::string out = wire;
    all.push_back(Queue(l, { question() }, out));
    if (SendFirst(l, out) != SIO_OK)
        return SIO_GONE;
    for (bool first = true;; first = false) {
        SetSignal(l.answered.get(), false);
        bool room = false;
        {
            std::lock_guard guard(l.rxLock);
            Pump(l);
            if (allIn(all))
                return SIO_OK;
            if (l.ended)
                return SIO_GONE;
            room = l.buffered() < l.rx.size();
            // A server that answered nothing since a request went unanswered is not waited for;
            // one whose late answers are here by now is.
            if (first && l.line.stalled)
                deadline = Clock::now();
        }
        bool unsent = false;
        {
            std::lock_guard guard(l.txLock);
            if (PushFirst(l) != SIO_OK)
                return SIO_GONE;
            unsent = !l.txRest.empty();
        }
        const int left = MillisecondsLeft(deadline);
        if (left == 0) {
            std::lock_guard guard(l.rxLock);
            l.line.stalled = true;
            return SIO_TIMEOUT;
        }
        // With the buffer full the reader drains it and reads on; its pump wakes us.
        pollfd p[] = { { room || unsent ? l.sock.get() : -1,
                           short((room ? POLLIN : 0) | (unsent ? POLLOUT : 0)), 0 },
            { l.answered.get(), POLLIN, 0 }, { cancelFd, POLLIN, 0 } };
        if (::poll(p, 3, left) > 0 && (p[2].revents & POLLIN))
            return SIO_CANCELLED;
    }
}

int32_t Exchange(NetLink &l, const std::vector<Request> &requests, Clock::time_point deadline,
    int cancelFd, std::vector<Reply> &replies)
{
    std::string wire;
    const Replies mine = Queue(l, requests, wire);
    const int32_t result = Await(l, { mine }, deadline, cancelFd, wire);
    std::lock_guard guard(l.rxLock);
    replies = *mine;
    return result;
}

int32_t Negotiate(NetLink &l, Clock::time_point deadline, int cancelFd)
{
    std::string start;
    {
        std::lock_guard guard(l.rxLock);
        start = l.client.Start();
    }
    if (SendFirst(l, start) != SIO_OK)
        return SIO_GONE;
    for (;;) {
        {
            std::lock_guard guard(l.rxLock);
            Pump(l);
            if (l.client.ComPortRefused())
                return SIO_PROTOCOL;
            if (l.client.ComPortAccepted())
                break;
            if (l.ended)
                return ClosedReason(l);
            // A server that streams data before it agrees fills the buffer, and the socket is no
            // longer read: waiting for it would spin. Such a port is a raw one, most likely.
            if (l.buffered() == l.rx.size())
                return SIO_PROTOCOL;
        }
        // Connected, yet no telnet answer: not an RFC 2217 server (a raw TCP port, perhaps).
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return SIO_PROTOCOL;
        pollfd p[] = { { l.sock.get(), POLLIN, 0 }, { cancelFd, POLLIN, 0 } };
        if (::poll(p, 2, left) > 0 && (p[1].revents & POLLIN))
            return SIO_CANCELLED;
    }
    std::vector<Reply> replies;
    const int32_t result = Exchange(l,
        { SetBaud(9600), SetDataSize(8), SetParity(tn::PARITY_NONE), SetStopSize(1),
            SetControl(tn::FLOW_OUT_NONE, kFlowOut), SetControl(tn::FLOW_IN_NONE, kFlowIn) },
        deadline, cancelFd, replies);
    if (result == SIO_GONE) {
        // A send can find the connection gone before the server's parting words ("in use") are
        // read: read what the socket still holds, so that they decide.
        std::lock_guard guard(l.rxLock);
        Pump(l);
        return ClosedReason(l);
    }
    // A server that takes its time over the settings is still a server: the port opens, and
    // reading the line back shows what it took.
    return result == SIO_CANCELLED ? SIO_CANCELLED : SIO_OK;
}

} // namespace pcomm::rfc2217
