// What the dialog and the open button say about a port: the device a name leads to and why an
// open failed.

#include "PortHints.h"
#include "FakeSystem.h"
#include "IntText.h"
#include "PComm.h"
#include "Port.h"
#include "PtyDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(PortHints, DeviceLabelFollowsTheNameAsThePortReadsIt)
{
    FakeSystem sys;
    sys.tty("ttyS0", "pnp0/00:01/00:01:0/00:01:0.0");
    // A legacy UART slot that was probed but holds nothing: its node exists all the same.
    sys.tty("ttyS1", "platform/serial8250/serial8250:0/serial8250:0.1");
    sys.usb("pci0/usb1/1-1", "FT232R USB UART", "FTDI");
    sys.tty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0");
    TempDir map;
    const fs::path pinned = map.path() / "pinned";
    std::ofstream(pinned) << "";
    PinPort(map.path(), 3, pinned);
    PinPort(map.path(), 4, map.path() / "unplugged");
    PinPort(map.path(), 10, "/dev/null");
    const std::string dev = sys.dev().string();
    struct Row
    {
        const char *name;
        std::string label;
        bool listed; // the port list offers this number
    };
    const Row rows[] = {
        { "COM1", dev + "/ttyS0", true },
        { "COM2", "设备不存在：" + dev + "/ttyS1", false },
        { "COM100", dev + "/ttyUSB0 · FTDI FT232R USB UART (0403:6001)", true },
        { "COM$64", dev + "/ttyUSB0 · FTDI FT232R USB UART (0403:6001)", true },
        { "com3", pinned.string(), true },
        { "3", pinned.string(), true },
        { "COM10", "/dev/null", true },
        { "COM4", "设备不存在：" + (map.path() / "unplugged").string(), false },
        { "COM298", "设备不存在：" + dev + "/ttyACM98", false },
        { "COM300", "没有对应的设备", false },
        { "COM0", "没有对应的设备", false },
        { "PORT1", "不是有效的端口名称", false },
        { "COM", "不是有效的端口名称", false },
        { "COM1 ", "不是有效的端口名称", false },
        { "", "不是有效的端口名称", false },
    };
    const auto listed = pcomm::ListPorts(map.path(), sys.tty(), sys.dev());
    for (const Row &row : rows) {
        SCOPED_TRACE('"' + std::string(row.name) + '"');
        EXPECT_EQ(DeviceLabel(row.name, map.path(), sys.tty(), sys.dev()).toStdString(), row.label);
        const std::optional<int32_t> port = TryStrToInt(PortNumberText(row.name));
        EXPECT_EQ(port
                && std::any_of(listed.begin(), listed.end(),
                    [&](const pcomm::PortInfo &p) { return p.number == *port; }),
            row.listed);
    }
}

// A map folder that cannot be read: the label beside the port box and the failed open say the
// same, naming the folder, the link and the system's reason.
TEST(PortHints, AMapThatCannotBeReadIsNamedWithTheReason)
{
    struct Row
    {
        const char *what;
        std::function<void(const fs::path &map)> make;
        std::errc error;
    };
    const Row rows[] = {
        { "map folder is a file", [](const fs::path &map) { std::ofstream(map) << ""; },
            std::errc::not_a_directory },
        { "link is a loop",
            [](const fs::path &map) {
                fs::create_directory(map);
                fs::create_symlink("com7", map / "com7");
            },
            std::errc::too_many_symbolic_link_levels },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        TempDir root;
        const fs::path map = root.path() / "ports";
        row.make(map);
        const std::string line = "无法读取端口映射文件夹 " + map.string() + " 中的 com7（"
            + std::make_error_code(row.error).message() + "）";
        EXPECT_EQ(DeviceLabel("COM7", map).toStdString(), line);
        EXPECT_EQ(OpenFailureLine(SIO_MAPERROR, 7, map).toStdString(), line + "。");
    }
}

// Files stand in for devices: the explanation reads only the owner group and mode of the device.
TEST(PortHints, OpenFailureLineTellsTheCasesApart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file another group needs root";
    const group *tty = ::getgrnam("tty");
    ASSERT_NE(tty, nullptr);

    TempDir map;
    auto device = [&](int32_t port, mode_t mode, gid_t gid) {
        const fs::path file = map.path() / ("device" + std::to_string(port));
        std::ofstream(file) << "";
        EXPECT_EQ(::chmod(file.c_str(), mode), 0);
        EXPECT_EQ(::chown(file.c_str(), 0, gid), 0);
        PinPort(map.path(), port, file);
        return file.string();
    };
    const std::string groupMayUse = device(5, 0660, tty->gr_gid);
    const std::string ownerOnly = device(6, 0600, tty->gr_gid);
    const std::string rootGroup = device(7, 0660, 0);
    const std::string notATerminal = device(9, 0666, 0);
    PinPort(map.path(), 8, map.path() / "unplugged");

    struct Row
    {
        const char *what;
        int32_t result;
        int32_t port;
        std::string line;
    };
    const Row rows[] = {
        { "pinned device missing", SIO_NODEVICE, 8,
            "设备 " + (map.path() / "unplugged").string() + " 不存在，请检查是否已连接。" },
        { "range device missing", SIO_NODEVICE, 100,
            "设备 /dev/ttyUSB0 不存在，请检查是否已连接。" },
        { "number without device", SIO_NODEVICE, 300, "COM300 没有对应的设备。" },
        { "group may use it", SIO_NOACCESS, 5,
            "当前用户无权打开 " + groupMayUse
                + "，它属于 tty 组。请执行 sudo usermod -aG tty $USER 加入该组，然后重新登录。" },
        { "joining would not help", SIO_NOACCESS, 6, "当前用户无权打开 " + ownerOnly + "。" },
        { "root group", SIO_NOACCESS, 7, "当前用户无权打开 " + rootGroup + "。" },
        { "held by another program", SIO_BUSY, 100, "/dev/ttyUSB0 正被其他程序占用。" },
        { "not a terminal", SIO_NOTTY, 9, notATerminal + " 不是串口设备。" },
        { "other failure", SIO_SYSERROR, 5, "" },
    };
    for (const Row &row : rows)
        EXPECT_EQ(OpenFailureLine(row.result, row.port, map.path()).toStdString(), row.line)
            << row.what;
}

// A network port is shown by its URL, and a failed open says which part of the way failed.
TEST(PortHints, ANetworkPortIsShownAndExplainedByItsUrl)
{
    TempDir map;
    PinPort(map.path(), 50, "rfc2217://lab-pi:7001");
    PinPort(map.path(), 51, "tcp://[::1]:2000");
    EXPECT_EQ(DeviceLabel("COM50", map.path()).toStdString(),
        "rfc2217://lab-pi:7001 · 网络端口（RFC 2217）");
    EXPECT_EQ(DeviceLabel("COM51", map.path()).toStdString(),
        "tcp://[::1]:2000 · 网络端口（原始 TCP，不传送串口设置）");

    const std::pair<int32_t, std::string> rows[] = {
        { SIO_NOHOST, "找不到主机 lab-pi，请检查 rfc2217://lab-pi:7001 中的主机名和网络。" },
        { SIO_NOSERVER,
            "rfc2217://lab-pi:7001 拒绝了连接：该端口上没有服务在运行，请检查 ser2net 是否已启动。" },
        { SIO_TIMEOUT, "rfc2217://lab-pi:7001 没有响应：主机不可达，或连接超时。" },
        { SIO_PROTOCOL,
            "rfc2217://lab-pi:7001 上的服务不支持 RFC 2217。若它只传送原始数据，请把端口链接改为 "
            "tcp://lab-pi:7001。" },
        { SIO_BUSY, "rfc2217://lab-pi:7001 的串口正被其他客户端占用。" },
        { SIO_NODEVICE, "rfc2217://lab-pi:7001 的服务器打不开它的串口设备。" },
        { SIO_GONE, "rfc2217://lab-pi:7001 的服务器在建立连接时断开了。" },
        { SIO_SYSERROR, "" },
    };
    for (const auto &[result, line] : rows)
        EXPECT_EQ(OpenFailureLine(result, 50, map.path()).toStdString(), line) << result;
}

} // namespace
