// The port component against the recording library: call sequences, results, names, Read's wait.

#include "BackendScope.h"
#include "IntText.h"
#include "PCommFake.h"
#include "Port.h"
#include "PortWriter.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using pcomm::Call;

namespace {

class PortTest : public ::testing::Test
{
protected:
    PortTest() { port.SetUseThread(false); }

    void openQuietly()
    {
        ASSERT_TRUE(port.Open());
        fake->ClearCalls();
    }

    std::shared_ptr<pcomm::RecordingBackend> fake = std::make_shared<pcomm::RecordingBackend>();
    BackendScope scope { fake };
    TPort port;
};

const std::vector<Call> defaultOpenSequence = {
    { "sio_open", { 1 } },
    { "sio_baud", { 1, 9600 } },
    { "sio_ioctl", { 1, 12, 0x03 } },
    { "sio_ioctl", { 1, 12, 0x03 } },
    { "sio_ioctl", { 1, 12, 0x03 } },
    { "sio_SetWriteTimeouts", { 1, 0 } },
    { "sio_DTR", { 1, 1 } },
    { "sio_RTS", { 1, 1 } },
    { "sio_getflow", { 1 } },
    { "sio_flowctrl", { 1, 0 } },
    { "sio_getflow", { 1 } },
    { "sio_flowctrl", { 1, 0 } },
    { "sio_getflow", { 1 } },
    { "sio_flowctrl", { 1, 0 } },
    { "sio_getflow", { 1 } },
    { "sio_flowctrl", { 1, 0 } },
};

TEST_F(PortTest, StartsWithTheDefaults)
{
    EXPECT_FALSE(port.Opened());
    EXPECT_EQ(port.BaudRate(), br9600);
    EXPECT_EQ(port.Port(), "COM1");
    EXPECT_EQ(port.PortNo(), 1);
    EXPECT_EQ(port.Parity(), prNone);
    EXPECT_EQ(port.StopBits(), sbOneStopBit);
    EXPECT_EQ(port.DataBits(), dbEight);
    EXPECT_TRUE(port.DTR());
    EXPECT_TRUE(port.RTS());
    EXPECT_FALSE(port.CTSFlowControl() || port.DSRFlowControl() || port.OnOffOutFlowControl()
        || port.OnOffInFlowControl());
    EXPECT_EQ(port.LastResult(), 0);
    EXPECT_EQ(port.ThreadSleepTime(), 2u);
    EXPECT_EQ(port.SleepTimeOf485(), 20u);
    EXPECT_EQ(port.ReadTotalTimeouts(), -1);
    EXPECT_EQ(port.WriteTotalTimeouts(), 0);
    EXPECT_FALSE(port.Busy() || port.AbortRead() || port.Destroying());
    EXPECT_TRUE(fake->Calls().empty());
}

TEST_F(PortTest, OpenPushesEverySettingInOrderAndRaisesOnConnected)
{
    int connected = 0;
    port.SetOnConnected([&](TPort &sender) {
        EXPECT_EQ(&sender, &port);
        ++connected;
    });
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(port.Opened());
    EXPECT_EQ(fake->Calls(), defaultOpenSequence);
    EXPECT_EQ(port.LastResult(), 0);
    EXPECT_EQ(connected, 1);

    // Open on an open port calls nothing and raises nothing.
    fake->ClearCalls();
    EXPECT_TRUE(port.Open());
    EXPECT_TRUE(fake->Calls().empty());
    EXPECT_EQ(connected, 1);
}

TEST_F(PortTest, OpenSkipsFlowControlWriteWhenReadingTheBitsFails)
{
    fake->Script("sio_getflow", { 0, -9, 0, 0 });
    fake->Script("sio_flowctrl", { 0, 0, -7 });
    ASSERT_TRUE(port.Open());
    const auto flow = fake->Calls();
    std::vector<Call> tail(flow.end() - 7, flow.end());
    EXPECT_EQ(tail, (std::vector<Call> { { "sio_getflow", { 1 } }, { "sio_flowctrl", { 1, 0 } },
                        { "sio_getflow", { 1 } }, { "sio_getflow", { 1 } }, { "sio_flowctrl", { 1, 0 } },
                        { "sio_getflow", { 1 } }, { "sio_flowctrl", { 1, 0 } } }));
    // The last call's result stays, although Open succeeded.
    EXPECT_EQ(port.LastResult(), -7);
}

TEST_F(PortTest, FailedOpenStopsAtTheLibrary)
{
    fake->Script("sio_open", { SIO_BUSY });
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.Opened());
    EXPECT_EQ(port.LastResult(), SIO_BUSY);
    EXPECT_EQ(fake->Calls(), (std::vector<Call> { { "sio_open", { 1 } } }));
}

TEST_F(PortTest, CloseFlushesBothQueuesThenCloses)
{
    EXPECT_FALSE(port.Close());
    EXPECT_EQ(port.LastResult(), -1);
    EXPECT_TRUE(fake->Calls().empty());

    openQuietly();
    fake->Script("sio_close", { SIO_SYSERROR });
    EXPECT_FALSE(port.Close());
    EXPECT_TRUE(port.Opened());
    EXPECT_EQ(port.LastResult(), SIO_SYSERROR);

    fake->ClearCalls();
    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(port.Opened());
    EXPECT_EQ(port.LastResult(), 0);
    EXPECT_EQ(fake->Calls(), (std::vector<Call> { { "sio_flush", { 1, 2 } }, { "sio_close", { 1 } } }));
}

struct SetterRow
{
    const char *name;
    std::function<void(TPort &)> set;
    std::vector<Call> whileOpen;
};

TEST_F(PortTest, SettersStoreWhileClosedAndCallTheLibraryWhileOpen)
{
    const SetterRow rows[] = {
        { "BaudRate", [](TPort &p) { p.SetBaudRate(br115200); }, { { "sio_baud", { 1, 115200 } } } },
        { "Parity", [](TPort &p) { p.SetParity(prEven); }, { { "sio_ioctl", { 1, 12, 0x1B } } } },
        { "StopBits", [](TPort &p) { p.SetStopBits(sbTwoStopBits); }, { { "sio_ioctl", { 1, 12, 0x07 } } } },
        { "DataBits", [](TPort &p) { p.SetDataBits(dbSeven); }, { { "sio_ioctl", { 1, 12, 0x02 } } } },
        { "DTR", [](TPort &p) { p.SetDTR(false); }, { { "sio_DTR", { 1, 0 } } } },
        { "RTS", [](TPort &p) { p.SetRTS(true); }, { { "sio_RTS", { 1, 1 } } } },
        { "CTS", [](TPort &p) { p.SetCTSFlowControl(true); },
            { { "sio_getflow", { 1 } }, { "sio_flowctrl", { 1, 0x01 } } } },
        { "DSR", [](TPort &p) { p.SetDSRFlowControl(true); },
            { { "sio_getflow", { 1 } }, { "sio_flowctrl", { 1, 0x02 } } } },
        { "XonOut", [](TPort &p) { p.SetOnOffOutFlowControl(true); },
            { { "sio_getflow", { 1 } }, { "sio_flowctrl", { 1, 0x04 } } } },
        { "XonIn", [](TPort &p) { p.SetOnOffInFlowControl(true); },
            { { "sio_getflow", { 1 } }, { "sio_flowctrl", { 1, 0x08 } } } },
        { "WriteTimeout", [](TPort &p) { p.SetWriteTotalTimeouts(250); },
            { { "sio_SetWriteTimeouts", { 1, 250 } } } },
        { "NegativeWriteTimeout", [](TPort &p) { p.SetWriteTotalTimeouts(-5); },
            { { "sio_SetWriteTimeouts", { 1, -1 } } } },
    };
    for (const SetterRow &row : rows) {
        SCOPED_TRACE(row.name);
        TPort closed;
        closed.SetUseThread(false);
        fake->ClearCalls();
        row.set(closed);
        EXPECT_TRUE(fake->Calls().empty());
        EXPECT_EQ(closed.LastResult(), -1);

        TPort open;
        open.SetUseThread(false);
        ASSERT_TRUE(open.Open());
        fake->ClearCalls();
        row.set(open);
        EXPECT_EQ(fake->Calls(), row.whileOpen);
        EXPECT_EQ(open.LastResult(), 0);
        // An unchanged value goes to the library again.
        fake->ClearCalls();
        row.set(open);
        EXPECT_EQ(fake->Calls(), row.whileOpen);
        open.Close();
    }
}

TEST_F(PortTest, ReadTimeoutSetterCallsNothing)
{
    port.SetReadTotalTimeouts(100);
    EXPECT_EQ(port.LastResult(), -1);
    openQuietly();
    port.SetReadTotalTimeouts(-1);
    EXPECT_EQ(port.LastResult(), 0);
    EXPECT_TRUE(fake->Calls().empty());
}

TEST_F(PortTest, ModeByteFromDataStopAndParity)
{
    struct Row
    {
        TDataBits data;
        TStopBits stop;
        TParityBits parity;
        uint8_t mode;
    };
    const Row rows[] = {
        { dbEight, sbOneStopBit, prNone, 0x03 },
        { dbSeven, sbTwoStopBits, prEven, 0x1E },
        { dbFive, sbOneStopBit, prMark, 0x28 },
        { dbSix, sbTwoStopBits, prSpace, 0x3D },
        { dbEight, sbOneStopBit, prOdd, 0x0B },
    };
    for (const Row &row : rows) {
        port.SetDataBits(row.data);
        port.SetStopBits(row.stop);
        port.SetParity(row.parity);
        EXPECT_EQ(port.GetMode(), row.mode) << int(row.data) << int(row.stop) << int(row.parity);
    }
}

TEST_F(PortTest, FlowControlIsReadModifyWrite)
{
    openQuietly();
    fake->Script("sio_getflow", { 0x0F });
    port.SetCTSFlowControl(false);
    EXPECT_EQ(fake->Calls(), (std::vector<Call> { { "sio_getflow", { 1 } }, { "sio_flowctrl", { 1, 0x0E } } }));

    fake->ClearCalls();
    fake->Script("sio_getflow", { SIO_GONE });
    port.SetOnOffInFlowControl(true);
    EXPECT_EQ(fake->Calls(), (std::vector<Call> { { "sio_getflow", { 1 } } }));
    EXPECT_EQ(port.LastResult(), SIO_GONE);
    EXPECT_TRUE(port.OnOffInFlowControl());
}

TEST_F(PortTest, ParityChangeWhileOpenSendsTheCurrentSpeedCode)
{
    port.SetBaudRate(br921600);
    openQuietly();
    port.SetParity(prOdd);
    EXPECT_EQ(fake->Calls(), (std::vector<Call> { { "sio_ioctl", { 1, 19, 0x0B } } }));
}

// A speed of no TBaudRate cannot travel in sio_ioctl's speed code: it follows every such call,
// and naming an enumerated speed by its value is the same as setting BaudRate.
TEST_F(PortTest, ATypedSpeedGoesThroughSioBaudAfterEverySpeedCode)
{
    port.SetBaudRate(br115200);
    port.SetSpeed(250000);
    EXPECT_EQ(port.BaudRate(), br115200);
    EXPECT_EQ(port.Speed(), 250000);
    EXPECT_TRUE(fake->Calls().empty());
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(fake->Calls("sio_baud"),
        (std::vector<Call>(4, { "sio_baud", { 1, 250000 } })));
    fake->ClearCalls();

    fake->Script("sio_baud", { SIO_REFUSED });
    port.SetParity(prEven);
    EXPECT_EQ(fake->Calls(),
        (std::vector<Call> { { "sio_ioctl", { 1, 16, 0x1B } }, { "sio_baud", { 1, 250000 } } }));
    EXPECT_EQ(port.LastResult(), SIO_REFUSED);
    fake->ClearCalls();

    port.SetSpeed(1500000);
    port.SetSpeed(57600);
    EXPECT_EQ(port.BaudRate(), br57600);
    EXPECT_EQ(port.Speed(), 57600);
    port.SetStopBits(sbTwoStopBits);
    EXPECT_EQ(fake->Calls(),
        (std::vector<Call> { { "sio_baud", { 1, 1500000 } }, { "sio_baud", { 1, 57600 } },
            { "sio_ioctl", { 1, 15, 0x1F } } }));
}

// A speed out of the library's range is refused, 0 as any other (inside, 0 means "no speed by
// value"): nothing reaches the library, the speed stays as it was, and LastResult says why.
TEST_F(PortTest, AnOutOfRangeSpeedIsRefusedZeroToo)
{
    port.SetSpeed(250000);
    for (const bool open : { false, true }) {
        if (open)
            openQuietly();
        for (const int32_t speed : { 0, -9600, SIO_MIN_SPEED - 1, SIO_MAX_SPEED + 1 }) {
            SCOPED_TRACE(testing::Message() << (open ? "open, " : "closed, ") << speed);
            port.SetSpeed(speed);
            EXPECT_EQ(port.LastResult(), SIO_BADPARAM);
            EXPECT_EQ(port.Speed(), 250000);
        }
        EXPECT_TRUE(fake->Calls().empty());
    }
}

TEST_F(PortTest, PortNamesGiveTheNumber)
{
    const std::pair<const char *, int32_t> good[] = {
        { "com7", 7 }, { "COM7", 7 }, { "Com7", 7 }, { "7", 7 }, { "COM 7", 7 }, { "COM$A", 10 },
        { "COM12", 12 }, { "cOm0x1F", 31 },
    };
    for (auto [name, number] : good) {
        port.SetPort(name);
        EXPECT_EQ(port.PortNo(), number) << name;
        EXPECT_EQ(port.Port(), name);
    }
    EXPECT_TRUE(fake->Calls().empty());
}

TEST_F(PortTest, RejectedPortNameKeepsTheNumberAndStoresTheText)
{
    const std::pair<const char *, const char *> bad[] = {
        { "COM", "'' is not a valid integer value" },
        { "PORT1", "'PORT1' is not a valid integer value" },
        { "COM7 ", "'7 ' is not a valid integer value" },
        { "CO", "'CO' is not a valid integer value" },
    };
    for (auto [name, message] : bad) {
        port.SetPort("COM5");
        try {
            port.SetPort(name);
            ADD_FAILURE() << name << " was accepted";
        } catch (const EConvertError &e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_EQ(port.Port(), name);
        EXPECT_EQ(port.PortNo(), 5);
    }
}

TEST_F(PortTest, TransferOnAClosedPort)
{
    EXPECT_EQ(port.Write("ab", 2), 0);
    EXPECT_EQ(port.LastResult(), -1);
    EXPECT_EQ(port.WriteString("ab"), 0);
    EXPECT_EQ(port.LastResult(), -1);
    EXPECT_EQ(port.InQueue(), -1);
    uint8_t buf[4];
    EXPECT_EQ(port.Read(buf, 4), 0);
    port.Flush(0);
    EXPECT_EQ(port.LastResult(), -1);
    EXPECT_TRUE(fake->Calls().empty());
}

TEST_F(PortTest, WritesPassTheBytesAsTheyAre)
{
    openQuietly();
    EXPECT_EQ(port.WriteString(""), 0);
    EXPECT_EQ(port.WriteString("55 AA"), 5);
    const uint8_t raw[] = { 0x55, 0x00, 0xAA };
    EXPECT_EQ(port.Write(std::span<const uint8_t>(raw), 3), 3);
    EXPECT_EQ(fake->Calls(), (std::vector<Call> { { "sio_write", { 1, 0 } },
                                 { "sio_write", { 1, 5 }, "55 AA" },
                                 { "sio_write", { 1, 3 }, std::string("\x55\x00\xAA", 3) } }));
    fake->Script("sio_write", { SIO_GONE });
    EXPECT_EQ(port.WriteString("x"), 0);
    EXPECT_EQ(port.LastResult(), SIO_GONE);
}

TEST_F(PortTest, InQueueFlushAndTheArrayFormOfRead)
{
    openQuietly();
    fake->Feed("abcdef");
    EXPECT_EQ(port.InQueue(), 6);
    std::array<uint8_t, 4> small {};
    // Never more than the array holds, whatever count is asked for.
    EXPECT_EQ(port.Read(std::span<uint8_t>(small), 10), 4);
    EXPECT_EQ(std::string(small.begin(), small.end()), "abcd");
    port.Flush(0);
    EXPECT_EQ(port.InQueue(), 0);
    fake->Script("sio_iqueue", { SIO_GONE });
    EXPECT_EQ(port.InQueue(), -1);
    EXPECT_EQ(port.LastResult(), SIO_GONE);
}

TEST_F(PortTest, ReadWithoutTimeoutNeverWaits)
{
    openQuietly();
    fake->Feed("xy");
    uint8_t buf[16];
    EXPECT_EQ(port.Read(buf, 16), 2);
    EXPECT_EQ(port.LastResult(), 2);
    EXPECT_EQ(fake->Calls(), (std::vector<Call> { { "sio_read", { 1, 16 } } }));
}

TEST_F(PortTest, ReadWithZeroTimeoutWaitsForTheWholeCount)
{
    openQuietly();
    port.SetReadTotalTimeouts(0);
    std::thread device([&] {
        fake->Feed("ab");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        fake->Feed("cd");
    });
    uint8_t buf[4];
    EXPECT_EQ(port.Read(buf, 4), 4);
    device.join();
    EXPECT_EQ(std::string(buf, buf + 4), "abcd");
}

TEST_F(PortTest, ReadWithTimeoutGivesUpAfterItAndStillReads)
{
    openQuietly();
    port.SetReadTotalTimeouts(100);
    fake->Feed("z");
    uint8_t buf[8];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buf, 8), 1);
    // The wait counts whole milliseconds of a tick count.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(99));
    EXPECT_EQ(fake->Calls().back(), (Call { "sio_read", { 1, 8 } }));
}

TEST_F(PortTest, AbortReadEndsTheWaitAndIsCleared)
{
    openQuietly();
    port.SetReadTotalTimeouts(0);
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        port.SetAbortRead(true);
    });
    uint8_t buf[8];
    EXPECT_EQ(port.Read(buf, 8), 0);
    aborter.join();
    EXPECT_FALSE(port.AbortRead());
}

TEST_F(PortTest, LastResultSaysWhatTheOwnersCallsGaveWhateverWorkersAndTheWriterDo)
{
    openQuietly();
    port.SetOnReceiveData([](TPort &p, int32_t n) {
        uint8_t buffer[64];
        p.Read(buffer, std::min(n, 64));
    });
    port.SetUseThread(true);
    port.SetDTR(true);
    ASSERT_EQ(port.LastResult(), SIO_OK);
    fake->Feed("hello");
    ASSERT_TRUE(Eventually([&] { return !fake->Calls("sio_read").empty(); }));
    TPortWriter writer(port, {});
    writer.Send({ 1, 2, 3 });
    ASSERT_TRUE(Eventually([&] { return !fake->Calls("sio_write").empty() && writer.Idle(); }));
    EXPECT_EQ(port.LastResult(), SIO_OK);
    // The owner's own transfers still say what they gave.
    EXPECT_EQ(port.WriteString("ab"), 2);
    EXPECT_EQ(port.LastResult(), 2);
}

TEST(BaudRateNames, NameIsBrAndTheSpeed)
{
    EXPECT_EQ(BaudRateName(br9600), "br9600");
    EXPECT_EQ(BaudRateName(br50), "br50");
    EXPECT_EQ(BaudRateFromName("br7200"), br7200);
    EXPECT_EQ(BaudRateFromName("br921600"), br921600);
    EXPECT_EQ(BaudRateFromName("br9601"), std::nullopt);
}

} // namespace
