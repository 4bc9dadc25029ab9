// What the settings dialog and the open button tell the user about a port: the device a port
// name leads to, the ports present beyond the eight the list always offers, and why an open
// failed. These read the file system only; no widgets.
#pragma once

#include "Port.h"
#include "PortMap.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The port box always offers COM1 to this number first.
inline constexpr int32_t FixedPortCount = 8;

// The text beside the port box: the device and the system's description of it
// ("/dev/ttyUSB0 · FT232R USB UART"), the device alone when there is no description, the URL of
// a network port with what kind of port it is, or why
// there is nothing to open ("设备不存在：/dev/ttyUSB3", or the port map folder that cannot be
// read, as OpenFailureLine says it). Present or not as ListPorts judges it now; sysClassTty and
// devDir are parameters so that tests can build a tree of their own.
QString DeviceLabel(const std::string &name, const std::filesystem::path &mapDir,
    const std::filesystem::path &sysClassTty = "/sys/class/tty",
    const std::filesystem::path &devDir = "/dev");

// "COM<n>" for each present port beyond COM1..COM<FixedPortCount>, in the order of the list.
QStringList ExtraPortNames(const std::vector<pcomm::PortInfo> &present);

// One line on why sio_open gave result for this port: the device is missing, this user may not
// open it (with the group that owns it, read from the device, and how to join it), another
// program holds it, or the port map folder cannot be read (naming it and the system's reason);
// for a network port, that the host is unknown, refuses, does not answer, does not speak
// RFC 2217, or that its server's device is held or missing.
// Empty when there is nothing more to say than that the open failed.
QString OpenFailureLine(int32_t result, int32_t port, const std::filesystem::path &mapDir);

// What to tell the user once after the port opened, beyond refused settings: that a raw TCP port
// carries no settings to its device. Empty for every other port.
QString OpenedNote(const TPort &port);
