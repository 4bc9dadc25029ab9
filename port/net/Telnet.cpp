#include "Telnet.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pcomm::telnet {
namespace {

// The index of an option this client takes part in, or -1.
int indexOf(uint8_t option)
{
    switch (option) {
    case BINARY:
        return 0;
    case SGA:
        return 1;
    case COM_PORT:
        return 2;
    default:
        return -1;
    }
}

} // namespace

std::string Client::Start()
{
    us_[kComPort] = State::WantYes;
    us_[kBinary] = State::WantYes;
    him_[kBinary] = State::WantYes;
    him_[kSga] = State::WantYes;
    return { char(IAC), char(WILL), char(COM_PORT), char(IAC), char(WILL), char(BINARY), char(IAC),
        char(DO), char(BINARY), char(IAC), char(DO), char(SGA) };
}

void Client::reply(uint8_t verb, uint8_t option)
{
    if (repliesLeft_ <= 0)
        return;
    --repliesLeft_;
    replies_ += char(IAC);
    replies_ += char(verb);
    replies_ += char(option);
}

// The rules of RFC 1143 without queueing: we never change our mind while a request waits, so
// a state of WantYes only ever meets its answer.
void Client::negotiate(uint8_t verb, uint8_t option)
{
    const int i = indexOf(option);
    // COM-PORT runs from client to server only.
    const bool himSupported = i >= 0 && size_t(i) != kComPort;
    const bool usSupported = i >= 0;
    switch (verb) {
    case WILL:
        if (!himSupported) {
            reply(DONT, option);
        } else if (him_[i] != State::Yes) {
            if (him_[i] == State::No)
                reply(DO, option);
            him_[i] = State::Yes;
        }
        break;
    case WONT:
        if (himSupported && him_[i] != State::No) {
            if (him_[i] == State::Yes)
                reply(DONT, option);
            him_[i] = State::No;
        }
        break;
    case DO:
        if (!usSupported) {
            reply(WONT, option);
        } else if (us_[i] != State::Yes) {
            if (us_[i] == State::No)
                reply(WILL, option);
            us_[i] = State::Yes;
        }
        break;
    case DONT:
        if (usSupported && us_[i] != State::No) {
            if (us_[i] == State::Yes)
                reply(WONT, option);
            us_[i] = State::No;
            if (size_t(i) == kComPort)
                comPortRefused_ = true;
        }
        break;
    }
}

void Client::subnegotiationEnd()
{
    mode_ = Mode::Data;
    if (!sbComPort_ || sbTooLong_ || sb_.empty() || sb_[0] < SERVER_OFFSET)
        return;
    const uint8_t command = uint8_t(sb_[0] - SERVER_OFFSET);
    const size_t length = sb_.size() - 1;
    if (length != (command == SET_BAUDRATE ? 4u : 1u))
        return;
    uint32_t value = 0;
    for (size_t k = 1; k < sb_.size(); ++k)
        value = (value << 8) | sb_[k];
    messages_.push_back({ command, value });
}

size_t Client::Decode(std::span<const uint8_t> in, uint8_t *out)
{
    size_t produced = 0;
    size_t i = 0;
    while (i < in.size()) {
        if (mode_ == Mode::Data) {
            // The common case: a run of data up to the next IAC, copied at once.
            const uint8_t *start = in.data() + i;
            const auto *iac = static_cast<const uint8_t *>(std::memchr(start, IAC, in.size() - i));
            const size_t run = iac ? size_t(iac - start) : in.size() - i;
            std::memcpy(out + produced, start, run);
            produced += run;
            i += run;
            if (iac) {
                mode_ = Mode::Iac;
                ++i;
            }
            continue;
        }
        const uint8_t b = in[i++];
        switch (mode_) {
        case Mode::Data:
            break;
        case Mode::Iac:
            if (b == IAC) {
                out[produced++] = IAC;
                mode_ = Mode::Data;
            } else if (b >= WILL && b <= DONT) {
                verb_ = b;
                mode_ = Mode::Verb;
            } else if (b == SB) {
                mode_ = Mode::SbOption;
            } else {
                // NOP, DM, GA, AYT and the like carry nothing for a serial line; a stray SE or a
                // byte that is no command at all is dropped with its IAC.
                mode_ = Mode::Data;
            }
            break;
        case Mode::Verb:
            negotiate(verb_, b);
            mode_ = Mode::Data;
            break;
        case Mode::SbOption:
            sbComPort_ = b == COM_PORT;
            sbTooLong_ = false;
            sb_.clear();
            mode_ = b == IAC ? Mode::SbIac : Mode::SbData;
            break;
        case Mode::SbData:
            if (b == IAC) {
                mode_ = Mode::SbIac;
            } else if (sb_.size() < kMaxSubnegotiation) {
                sb_.push_back(b);
            } else {
                sbTooLong_ = true;
            }
            break;
        case Mode::SbIac:
            if (b == SE) {
                subnegotiationEnd();
            } else if (b == IAC) {
                if (sb_.size() < kMaxSubnegotiation)
                    sb_.push_back(IAC);
                else
                    sbTooLong_ = true;
                mode_ = Mode::SbData;
            } else {
                // A subnegotiation cut short by another command: drop it, read the command.
                mode_ = Mode::Iac;
                --i;
            }
            break;
        }
    }
    return produced;
}

std::string Client::TakeReplies()
{
    return std::exchange(replies_, {});
}

std::vector<Message> Client::TakeMessages()
{
    return std::exchange(messages_, {});
}

void EscapeData(std::span<const uint8_t> data, std::string &out)
{
    const size_t iacs = size_t(std::count(data.begin(), data.end(), IAC));
    out.reserve(out.size() + data.size() + iacs);
    for (const uint8_t b : data) {
        out += char(b);
        if (b == IAC)
            out += char(IAC);
    }
}

size_t DataCarried(std::span<const uint8_t> data, size_t sent, std::string &rest)
{
    size_t carried = 0;
    for (size_t used = 0; carried < data.size() && used < sent; ++carried) {
        const size_t width = data[carried] == IAC ? 2 : 1;
        if (used + width > sent)
            rest += char(IAC);
        used += width;
    }
    return carried;
}

std::string ComPortCommand(Command command, std::span<const uint8_t> value)
{
    std::string out { char(IAC), char(SB), char(COM_PORT), char(command) };
    EscapeData(value, out);
    out += char(IAC);
    out += char(SE);
    return out;
}

std::string ComPortCommand(Command command, uint8_t value)
{
    return ComPortCommand(command, std::span<const uint8_t>(&value, 1));
}

std::string SetBaudRate(uint32_t speed)
{
    const uint8_t bytes[]
        = { uint8_t(speed >> 24), uint8_t(speed >> 16), uint8_t(speed >> 8), uint8_t(speed) };
    return ComPortCommand(SET_BAUDRATE, bytes);
}

} // namespace pcomm::telnet
