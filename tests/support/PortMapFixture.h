// A port map folder of the test's own, with the program's own back end (devices through termios,
// network ports through the network) installed over it for the test's lifetime.
#pragma once

#include "BackendScope.h"
#include "PCommRouter.h"
#include "PtyDevice.h"

class PortMapFixture
{
public:
    PortMapFixture() : backend_(std::make_shared<pcomm::RoutingBackend>(dir_.path())) { }
    void pin(int32_t port, const std::filesystem::path &device) { PinPort(dir_.path(), port, device); }
    const std::filesystem::path &dir() const { return dir_.path(); }

private:
    TempDir dir_;
    BackendScope backend_;
};
