// A pseudo-terminal that plays a serial device, for the simulator, the tests and the benchmarks.
//
// Whoever plays the device holds the master side; the program opens the slave side by a COM
// number pinned in a port map folder (never a real /dev/ttyS*).
#pragma once

#include "UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

class PtyDevice
{
public:
    PtyDevice();
    const std::string &slavePath() const { return slavePath_; }
    int master() const { return master_.get(); }
    // The slave side as the test opened it, for reading back the settings the program made.
    int slave() const { return slave_.get(); }

    void send(std::string_view bytes);
    // Reads until count bytes arrived or the time is up; returns what arrived.
    std::string receive(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The device goes away, as when a USB adapter is pulled out.
    void hangUp();

private:
    UniqueFd master_;
    UniqueFd slave_;
    std::string slavePath_;
};

// Pins port number to device: a link com<N> in the map folder.
void PinPort(const std::filesystem::path &mapDir, int32_t port, const std::filesystem::path &device);
