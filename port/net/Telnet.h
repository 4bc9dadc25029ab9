// Telnet (RFC 854, 855) with the COM-PORT option of RFC 2217, client side, as pure logic: the
// network back end feeds the decoder what it receives and sends what the encoder makes. No
// sockets, no clock, no threads; one Client per connection, used under its owner's lock.
//
// The client asks for COM-PORT on its side, BINARY both ways and the server's SUPPRESS-GO-AHEAD,
// agrees to suppress go-ahead itself, answers every other request with a refusal, and never answers
// the same option twice in a way that could start a negotiation loop. Everything it keeps is
// bounded: a subnegotiation longer than any COM-PORT message is cut, and a server that keeps
// renegotiating is answered a limited number of times only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pcomm::telnet {

inline constexpr uint8_t IAC = 255;
inline constexpr uint8_t DONT = 254;
inline constexpr uint8_t DO = 253;
inline constexpr uint8_t WONT = 252;
inline constexpr uint8_t WILL = 251;
inline constexpr uint8_t SB = 250;
inline constexpr uint8_t SE = 240;

inline constexpr uint8_t BINARY = 0;
inline constexpr uint8_t ECHO = 1;
inline constexpr uint8_t SGA = 3;
inline constexpr uint8_t COM_PORT = 44;

// COM-PORT commands as the client sends them; the server's answer carries the code plus 100.
enum Command : uint8_t {
    SIGNATURE = 0,
    SET_BAUDRATE = 1, // 4 bytes, big-endian; 0 asks for the current speed
    SET_DATASIZE = 2, // 5..8; 0 asks
    SET_PARITY = 3, // ParityCode; 0 asks
    SET_STOPSIZE = 4, // 1, 2, or 3 for 1.5; 0 asks
    SET_CONTROL = 5, // Control
    NOTIFY_LINESTATE = 6,
    NOTIFY_MODEMSTATE = 7, // bits of ModemBit
    FLOWCONTROL_SUSPEND = 8,
    FLOWCONTROL_RESUME = 9,
    SET_LINESTATE_MASK = 10,
    SET_MODEMSTATE_MASK = 11,
    PURGE_DATA = 12, // Purge
};
inline constexpr uint8_t SERVER_OFFSET = 100;

enum ParityCode : uint8_t { PARITY_NONE = 1, PARITY_ODD, PARITY_EVEN, PARITY_MARK, PARITY_SPACE };

// Values of SET-CONTROL. The server answers a setting with the value now in force.
enum Control : uint8_t {
    FLOW_OUT_ASK = 0,
    FLOW_OUT_NONE = 1,
    FLOW_OUT_XON = 2, // the device's XOFF pauses the server's output
    FLOW_OUT_HARDWARE = 3,
    BREAK_ASK = 4,
    BREAK_ON = 5,
    BREAK_OFF = 6,
    DTR_ASK = 7,
    DTR_ON = 8,
    DTR_OFF = 9,
    RTS_ASK = 10,
    RTS_ON = 11,
    RTS_OFF = 12,
    FLOW_IN_ASK = 13,
    FLOW_IN_NONE = 14,
    FLOW_IN_XON = 15,
    FLOW_IN_HARDWARE = 16,
    FLOW_OUT_DCD = 17,
    FLOW_IN_DTR = 18,
    FLOW_OUT_DSR = 19,
};

enum Purge : uint8_t { PURGE_RECEIVED = 1, PURGE_UNSENT = 2, PURGE_BOTH = 3 };

// NOTIFY-MODEMSTATE bits.
enum ModemBit : uint8_t { MODEM_CTS = 0x10, MODEM_DSR = 0x20, MODEM_RI = 0x40, MODEM_DCD = 0x80 };

// A COM-PORT message from the server: its command (the code less 100) and its value, read
// big-endian: four bytes for SET-BAUDRATE, one for the others. Messages whose value has another
// length (a signature's text among them) are not passed on.
struct Message
{
    uint8_t command;
    uint32_t value;
    bool operator==(const Message &) const = default;
};

class Client
{
public:
    // What the client opens with: its requests.
    std::string Start();

    // Decodes received bytes, in pieces split anywhere. The data bytes go to out, which must
    // have room for in.size() bytes; returns their count. Answers to negotiation and COM-PORT
    // messages collect until taken.
    size_t Decode(std::span<const uint8_t> in, uint8_t *out);
    std::string TakeReplies();
    std::vector<Message> TakeMessages();

    // The server agreed to COM-PORT (DO COM-PORT), or refused it (DONT).
    bool ComPortAccepted() const { return us_[kComPort] == State::Yes; }
    bool ComPortRefused() const { return comPortRefused_; }
    // BINARY holds both ways: every byte value passes as it is.
    bool Binary() const { return us_[kBinary] == State::Yes && him_[kBinary] == State::Yes; }

private:
    enum class State : uint8_t { No, WantYes, Yes };
    enum class Mode : uint8_t { Data, Iac, Verb, SbOption, SbData, SbIac };
    // Options this client takes part in, as indexes of us_ and him_.
    static constexpr size_t kBinary = 0, kSga = 1, kComPort = 2, kOptions = 3;
    static constexpr size_t kMaxSubnegotiation = 16;
    static constexpr int kMaxReplies = 64;

    void negotiate(uint8_t verb, uint8_t option);
    void reply(uint8_t verb, uint8_t option);
    void subnegotiationEnd();

    State us_[kOptions] {}; // what we do (WILL)
    State him_[kOptions] {}; // what the server does (DO)
    bool comPortRefused_ = false;
    Mode mode_ = Mode::Data;
    uint8_t verb_ = 0;
    bool sbComPort_ = false;
    bool sbTooLong_ = false;
    std::vector<uint8_t> sb_;
    std::string replies_;
    int repliesLeft_ = kMaxReplies;
    std::vector<Message> messages_;
};

// Appends data to out with every IAC doubled.
void EscapeData(std::span<const uint8_t> data, std::string &out);

// How many bytes of data the first `sent` bytes of its escaped form carry. A doubled IAC cut
// after its first byte counts as carried; its second byte is appended to rest, to go out before
// anything else.
size_t DataCarried(std::span<const uint8_t> data, size_t sent, std::string &rest);

// IAC SB COM-PORT command value IAC SE, with any IAC in the value doubled.
std::string ComPortCommand(Command command, std::span<const uint8_t> value);
// The same with a one-byte value, or with SET-BAUDRATE's four.
std::string ComPortCommand(Command command, uint8_t value);
std::string SetBaudRate(uint32_t speed);

} // namespace pcomm::telnet
