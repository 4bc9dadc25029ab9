// A sysfs tty class folder and a /dev of the test's own, for the port list and the device label.
#pragma once

#include "PtyDevice.h"

#include <filesystem>
#include <fstream>
#include <string>

class FakeSystem
{
public:
    FakeSystem()
    {
        std::filesystem::create_directories(sys() / "devices");
        std::filesystem::create_directories(tty());
        std::filesystem::create_directories(dev());
    }

    // A tty whose device link points at devices/<devicePath>.
    void tty(const std::string &name, const std::string &devicePath, bool inDev = true)
    {
        std::filesystem::create_directories(sys() / "devices" / devicePath);
        std::filesystem::create_directories(tty() / name);
        std::filesystem::create_directory_symlink(
            sys() / "devices" / devicePath, tty() / name / "device");
        if (inDev)
            std::ofstream(dev() / name) << "";
    }
    void usb(const std::string &usbDevice, const std::string &product, const std::string &maker)
    {
        const std::filesystem::path d = sys() / "devices" / usbDevice;
        std::filesystem::create_directories(d);
        std::ofstream(d / "idVendor") << "0403\n";
        std::ofstream(d / "idProduct") << "6001\n";
        if (!product.empty())
            std::ofstream(d / "product") << product << "\n";
        std::ofstream(d / "manufacturer") << maker << "\n";
    }

    std::filesystem::path sys() const { return root_.path() / "sys"; }
    std::filesystem::path tty() const { return root_.path() / "sys" / "class" / "tty"; }
    std::filesystem::path dev() const { return root_.path() / "dev"; }

private:
    TempDir root_;
};
