// The telnet and COM-PORT codec, without sockets: bytes in pieces, as a network delivers them.

#include "Telnet.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace pcomm::telnet;

// Runs the telnet client codec purely in memory. A test starts a Client, pushes what a server
// would send through decode(), and compares the data, replies and messages gathered in a Decoded.
// Start() comes first because the opening requests it returns decide which of the server's verbs
// still need an answer. Repeating an input at several piece sizes makes the parser carry its state
// from one Decode call to the next. The outgoing side, meaning escaping, partly sent writes and
// COM-PORT commands, is compared with literal wire bytes.
struct Decoded
{
    std::string data;
    std::string replies;
    std::vector<Message> messages;
};

// Feeds input to a client that has sent its opening requests, in pieces of at most step bytes.
Decoded decode(Client &client, const std::string &input, size_t step)
{
    Decoded out;
    // A step of 0 would loop forever. The last piece may be shorter, since substr stops at the end
    // of the input.
    for (size_t at = 0; at < input.size(); at += step) {
        const std::string piece = input.substr(at, step);
        // The output buffer is as long as the piece, which relies on decoding never yielding more
        // bytes than it takes in. The resize then trims it to the count Decode returns.
        std::string data(piece.size(), '\0');
        data.resize(client.Decode({ reinterpret_cast<const uint8_t *>(piece.data()), piece.size() },
            reinterpret_cast<uint8_t *>(data.data())));
        out.data += data;
        out.replies += client.TakeReplies();
        for (const Message &m : client.TakeMessages())
            out.messages.push_back(m);
    }
    return out;
}

TEST(Telnet, EveryByteValuePassesBothWaysHoweverTheStreamIsCut)
{
    std::vector<uint8_t> all(512);
    std::iota(all.begin(), all.end(), 0); // every value twice, 0xFF next to 0x00 and to itself
    // With the 0xFF that ends the run this makes three in a row, and four in all. Escaping doubles
    // each, so 514 bytes become 518 on the wire.
    all.push_back(IAC);
    all.push_back(IAC);
    std::string wire;
    EscapeData(all, wire);
    ASSERT_EQ(wire.size(), all.size() + 4);
    // A step of 1 splits every doubled IAC, while 1000 exceeds the 518 wire bytes and passes them
    // in one piece.
    for (size_t step : { 1u, 2u, 3u, 7u, 255u, 1000u }) {
        SCOPED_TRACE(step);
        Client client;
        client.Start();
        const Decoded got = decode(client, wire, step);
        EXPECT_EQ(got.data, std::string(all.begin(), all.end()));
        EXPECT_TRUE(got.replies.empty());
        EXPECT_TRUE(got.messages.empty());
    }
}

// What ser2net 4 sends on connecting, and what the client must answer.
TEST(Telnet, TheNegotiationWithSer2netAgreesOnEverything)
{
    const std::string greeting = Bytes({ IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, ECHO, IAC, DONT,
        ECHO, IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, COM_PORT });
    for (size_t step : { size_t(1), size_t(4), greeting.size() }) {
        SCOPED_TRACE(step);
        Client client;
        EXPECT_EQ(client.Start(),
            Bytes({ IAC, WILL, COM_PORT, IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, SGA }));
        // WILL SGA, DO BINARY, WILL BINARY and DO COM_PORT only confirm what Start() asked for, so
        // they get no reply; answering a confirmation could set both ends replying forever. DO SGA
        // and WILL ECHO are new requests and do get one.
        const Decoded got = decode(client, greeting, step);
        // Remote echo would send our own bytes back as received data: refused.
        EXPECT_EQ(got.replies, Bytes({ IAC, WILL, SGA, IAC, DONT, ECHO }));
        EXPECT_TRUE(client.ComPortAccepted());
        EXPECT_TRUE(client.Binary());
    }
}

TEST(Telnet, AServerWithoutComPortRefusesIt)
{
    Client client;
    client.Start();
    decode(client, Bytes({ IAC, DONT, COM_PORT, IAC, WONT, BINARY, IAC, DONT, BINARY }), 1);
    EXPECT_TRUE(client.ComPortRefused());
    EXPECT_FALSE(client.ComPortAccepted());
    EXPECT_FALSE(client.Binary());
}

TEST(Telnet, MalformedAndHostileInputIsBounded)
{
    struct Row
    {
        const char *what;
        std::string input;
        std::string data;
        std::vector<Message> messages;
    };
    const std::string longSb
        = Bytes({ IAC, SB, COM_PORT, 101 }) + std::string(100'000, '\x01') + Bytes({ IAC, SE });
    // A server's answer carries the command's code plus 100, so 101 reports SET_BAUDRATE and 102
    // SET_DATASIZE. Baud rates are four bytes, high byte first: 0, 1, 0xC2, 0 is 0x1C200, or
    // 115200.
    const Row rows[] = {
        { "answers among data",
            "a" + Bytes({ IAC, SB, COM_PORT, 102, 7, IAC, SE }) + "b"
                + Bytes({ IAC, SB, COM_PORT, 101, 0, 1, 0xC2, 0, IAC, SE }),
            "ab", { { SET_DATASIZE, 7 }, { SET_BAUDRATE, 115200 } } },
        { "an IAC doubled inside a value",
            Bytes({ IAC, SB, COM_PORT, 101, 0, 0, IAC, IAC, IAC, IAC, IAC, SE }), "",
            { { SET_BAUDRATE, 0xFFFF } } },
        { "a value of the wrong length",
            Bytes({ IAC, SB, COM_PORT, 102, 7, 8, IAC, SE, IAC, SB, COM_PORT, 101, 1, IAC, SE }),
            "", {} },
        { "a subnegotiation longer than any message", longSb + "z", "z", {} },
        { "a subnegotiation cut short by another command",
            Bytes({ IAC, SB, COM_PORT, 101, 0, IAC, 241, 'x' }), "x", {} },
        { "an empty subnegotiation", Bytes({ IAC, SB, IAC, SE, IAC, SB, COM_PORT, IAC, SE }) + "y",
            "y", {} },
        { "another option's subnegotiation", Bytes({ IAC, SB, 24, 1, IAC, SE }) + "y", "y", {} },
        { "the client's own codes", Bytes({ IAC, SB, COM_PORT, 2, 7, IAC, SE }), "", {} },
        { "commands that carry nothing", Bytes({ IAC, 241, 'a', IAC, 249, IAC, 242, IAC, SE }), "a",
            {} },
        { "a byte after IAC that is no command", Bytes({ IAC, 'q', 'r' }), "r", {} },
        { "a sequence cut off at the end", "k" + Bytes({ IAC, SB, COM_PORT, 101, 0, 0 }), "k", {} },
        { "a verb cut off at the end", "k" + Bytes({ IAC, WILL }), "k", {} },
    };
    for (const Row &row : rows) {
        // The whole-input step needs a row with at least one byte, or the loop in decode() would
        // not advance.
        for (size_t step : { size_t(1), size_t(5), row.input.size() }) {
            SCOPED_TRACE(testing::Message() << row.what << ", pieces of " << step);
            Client client;
            client.Start();
            const Decoded got = decode(client, row.input, step);
            EXPECT_EQ(got.data, row.data);
            EXPECT_EQ(got.messages, row.messages);
        }
    }
}

TEST(Telnet, AServerThatKeepsNegotiatingIsAnsweredABoundedNumberOfTimes)
{
    std::string storm;
    for (int i = 0; i < 10'000; ++i)
        storm += Bytes({ IAC, WILL, ECHO, IAC, WILL, BINARY, IAC, WONT, BINARY, IAC, DO, 24 });
    Client client;
    client.Start();
    // 4096 is not a multiple of three, so the pieces also end in the middle of a verb.
    const Decoded got = decode(client, storm, 4096);
    // A reply is three bytes long, so this allows 64 answers to 40,000 requests.
    EXPECT_LE(got.replies.size(), 64u * 3);
    EXPECT_TRUE(got.data.empty());
}

TEST(Telnet, AWriteCutInsideADoubledIacCountsTheByteAndKeepsTheRest)
{
    const std::vector<uint8_t> data = { 'a', IAC, 'b' }; // on the wire: a FF FF b
    struct Row
    {
        size_t sent;
        size_t carried;
        std::string rest;
    };
    // The first number counts wire bytes, the second data bytes. Two wire bytes are 'a' and half
    // of the doubled IAC: the data byte counts as carried, and the other half must go out before
    // anything else, or the peer would take the next byte for a command.
    const Row rows[] = {
        { 0, 0, "" },
        { 1, 1, "" },
        { 2, 2, Bytes({ IAC }) },
        { 3, 2, "" },
        { 4, 3, "" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.sent);
        std::string rest;
        EXPECT_EQ(DataCarried(data, row.sent, rest), row.carried);
        EXPECT_EQ(rest, row.rest);
    }
}

TEST(Telnet, CommandsEscapeTheirValues)
{
    EXPECT_EQ(SetBaudRate(115200), Bytes({ IAC, SB, COM_PORT, 1, 0, 1, 0xC2, 0, IAC, SE }));
    // The last value byte is itself 0xFF and is doubled. Left single, it would pair with the
    // closing IAC, and SE would be read as part of the value.
    EXPECT_EQ(SetBaudRate(0xFF), Bytes({ IAC, SB, COM_PORT, 1, 0, 0, 0, IAC, IAC, IAC, SE }));
    EXPECT_EQ(ComPortCommand(SET_CONTROL, DTR_ON), Bytes({ IAC, SB, COM_PORT, 5, 8, IAC, SE }));
}

} // namespace
