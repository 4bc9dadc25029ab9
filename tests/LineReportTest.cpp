// What the user is told when a device does not take the settings asked for.

#include "BackendScope.h"
#include "LineReport.h"
#include "PCommFake.h"
#include "PortMapFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(LineReport, EachRefusedSettingIsNamedWithWhatTheDeviceRuns)
{
    auto fake = std::make_shared<pcomm::RecordingBackend>();
    BackendScope scope { fake };
    struct Row
    {
        const char *name;
        std::function<void(TPort &)> ask; // while closed
        // The calls the device answers with a refusal, changing nothing, and how many of each
        // Open makes.
        std::vector<std::pair<const char *, size_t>> refused;
        const char *said;
    };
    const Row rows[] = {
        { "speed", [](TPort &p) { p.SetBaudRate(br7200); }, { { "sio_baud", 1 }, { "sio_ioctl", 3 } },
            "波特率 7200（实际 9600）" },
        { "typed speed", [](TPort &p) { p.SetSpeed(1500000); },
            { { "sio_baud", 4 }, { "sio_ioctl", 3 } }, "波特率 1500000（实际 9600）" },
        { "data bits", [](TPort &p) { p.SetDataBits(dbSeven); }, { { "sio_ioctl", 3 } }, "数据位 7（实际 8）" },
        { "parity", [](TPort &p) { p.SetParity(prMark); }, { { "sio_ioctl", 3 } }, "奇偶校验 Mark（实际 None）" },
        { "stop bits", [](TPort &p) { p.SetStopBits(sbTwoStopBits); }, { { "sio_ioctl", 3 } },
            "停止位 2（实际 1）" },
        { "RTS/CTS", [](TPort &p) { p.SetCTSFlowControl(true); }, { { "sio_flowctrl", 4 } },
            "RTS/CTS 流控制 开（实际 关）" },
        { "XON/XOFF", [](TPort &p) { p.SetOnOffOutFlowControl(true); }, { { "sio_flowctrl", 4 } },
            "XON/XOFF 发送流控制 开（实际 关）" },
        { "DTR", [](TPort &p) { p.SetDTR(false); }, { { "sio_DTR", 1 } }, "DTR 关（实际 开）" },
        { "RTS", [](TPort &p) { p.SetRTS(false); }, { { "sio_RTS", 1 } }, "RTS 关（实际 开）" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TPort port;
        port.SetUseThread(false);
        row.ask(port);
        for (auto [fn, count] : row.refused)
            fake->Script(fn, std::vector<int32_t>(count, SIO_REFUSED));
        ASSERT_TRUE(port.Open());
        pcomm::LineState state;
        ASSERT_TRUE(port.ReadLineState(state));
        const QString text = RefusedSettingsText(port, state);
        EXPECT_TRUE(text.contains(QString::fromUtf8(row.said))) << text.toStdString();
        EXPECT_TRUE(text.endsWith("设备实际运行于 9600 8N1。")) << text.toStdString();
        port.Close();
    }

    // Everything taken: nothing to say.
    TPort port;
    port.SetUseThread(false);
    port.SetBaudRate(br115200);
    port.SetParity(prEven);
    ASSERT_TRUE(port.Open());
    pcomm::LineState state;
    ASSERT_TRUE(port.ReadLineState(state));
    EXPECT_EQ(RefusedSettingsText(port, state), "");
    EXPECT_EQ(LineSummary(state), "115200 8E1");
    // No modem lines is no refusal; RTS under RTS/CTS flow control is the driver's.
    fake->SetModemInputs(SIO_NOMODEM);
    port.SetDTR(false);
    ASSERT_TRUE(port.ReadLineState(state));
    EXPECT_EQ(RefusedSettingsText(port, state), "");
}

TEST(LineReport, APseudoTerminalRefusesParityAndSevenDataBits)
{
    PtyDevice dev;
    PortMapFixture map;
    map.pin(5, dev.slavePath());
    TPort port;
    port.SetUseThread(false);
    port.SetPort("COM5");
    port.SetParity(prEven);
    port.SetDataBits(dbSeven);
    port.SetBaudRate(br115200);
    ASSERT_TRUE(port.Open());
    pcomm::LineState state;
    ASSERT_TRUE(port.ReadLineState(state));
    EXPECT_EQ(RefusedSettingsText(port, state),
        "端口已打开，但设备未接受以下设置：数据位 7（实际 8）、奇偶校验 Even（实际 None）。\n"
        "设备实际运行于 115200 8N1。");
}

} // namespace
