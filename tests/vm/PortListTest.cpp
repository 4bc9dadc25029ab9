// The list of ports present, and --list-ports, on a machine with real UARTs and USB devices: the
// UARTs the kernel backs with hardware are listed and its phantom slots are not, and a USB device
// is listed with what it says it is (maker, product, vendor:product), leaves the list when pulled
// out and comes back.

#include "PortMap.h"
#include "RigDevices.h"
#include "Spawn.h"

#include <gtest/gtest.h>

#include <map>

namespace {

std::vector<RigDevice> realDevices()
{
    std::vector<RigDevice> found;
    for (const RigDevice &device : RigDevices())
        if (!device.path.empty())
            found.push_back(device);
    return found;
}

// Number to device and description, as ListPorts gives them now.
std::map<int32_t, std::pair<std::string, std::string>> listed()
{
    std::map<int32_t, std::pair<std::string, std::string>> ports;
    for (const pcomm::PortInfo &port : pcomm::ListPorts(pcomm::DefaultPortMapDir()))
        ports[port.number] = { port.device.string(), port.description };
    return ports;
}

// The output of serialdesk --list-ports, or nothing without the program.
std::optional<std::string> listedByTheProgram()
{
    const char *program = std::getenv("SERIALDESK");
    if (!program)
        return std::nullopt;
    return Spawn({ program, "--list-ports" }).out;
}

class PortListTest : public ::testing::TestWithParam<RigDevice>
{
protected:
    const RigDevice device = GetParam();
    ConfigHome home;
    DeviceSide side { device, home };
};

TEST_P(PortListTest, ListsTheDeviceAsItIsAndLeavesPhantomUartsOut)
{
    const auto ports = listed();
    ASSERT_TRUE(ports.count(device.port)) << device.name << ": COM" << device.port << " not listed";
    const auto &[path, description] = ports.at(device.port);
    EXPECT_EQ(path, device.path) << device.name;
    // The console and the second UART are real, ttyS2 and ttyS3 only probed slots.
    EXPECT_TRUE(ports.count(1) && ports.count(2)) << device.name << ": ttyS0 or ttyS1 missing";
    EXPECT_FALSE(ports.count(3) || ports.count(4)) << device.name << ": a phantom UART is listed";
    EXPECT_EQ(description, device.description) << device.name;
    std::string line = "COM" + std::to_string(device.port) + "\t" + device.path;
    if (!device.description.empty())
        line += "\t" + device.description;
    if (const std::optional<std::string> out = listedByTheProgram()) {
        EXPECT_NE(out->find(line + "\n"), std::string::npos) << device.name << ": " << *out;
        EXPECT_EQ(out->find("COM3\t"), std::string::npos) << device.name << ": " << *out;
    }
}

TEST_P(PortListTest, APulledOutAdapterLeavesTheListUntilItIsBack)
{
    if (!device.pluggable)
        GTEST_SKIP() << device.name << " cannot be pulled out";
    ASSERT_TRUE(side.Unplug()) << device.name;
    EXPECT_FALSE(listed().count(device.port)) << device.name << ": listed while pulled out";
    if (const std::optional<std::string> out = listedByTheProgram())
        EXPECT_EQ(out->find(device.path), std::string::npos) << device.name << ": " << *out;
    ASSERT_TRUE(side.Plug()) << device.name;
    EXPECT_TRUE(listed().count(device.port)) << device.name << ": not listed after the replug";
}

INSTANTIATE_TEST_SUITE_P(Devices, PortListTest, ::testing::ValuesIn(realDevices()),
    [](const auto &info) { return info.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PortListTest);

} // namespace
