// A configuration folder of the test's own ($XDG_CONFIG_HOME) for the test's lifetime, so that what
// the program remembers goes to the test's files, never the user's.
#pragma once

#include "BackendScope.h"
#include "PCommRouter.h"
#include "PortMap.h"
#include "PtyDevice.h"

#include <cstdlib>
#include <optional>
#include <string>

class ConfigFolder
{
public:
    ConfigFolder() : home_(dir_.path()) { }
    const std::filesystem::path &path() const { return dir_.path(); }

private:
    // Sets XDG_CONFIG_HOME and puts back what it was.
    class Variable
    {
    public:
        explicit Variable(const std::filesystem::path &value)
        {
            if (const char *old = std::getenv("XDG_CONFIG_HOME"))
                old_ = old;
            ::setenv("XDG_CONFIG_HOME", value.c_str(), 1);
        }
        ~Variable()
        {
            if (old_)
                ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
            else
                ::unsetenv("XDG_CONFIG_HOME");
        }
        Variable(const Variable &) = delete;
        Variable &operator=(const Variable &) = delete;

    private:
        std::optional<std::string> old_;
    };

    TempDir dir_;
    Variable home_;
};

// The same, with the program's own back end over the port map folder inside it: the window, its
// status bar, the remembered settings and the command line all see the test's files.
class ConfigHome : public ConfigFolder
{
public:
    ConfigHome() : backend_(std::make_shared<pcomm::RoutingBackend>(mapDir())) { }

    static std::filesystem::path mapDir() { return pcomm::DefaultPortMapDir(); }
    void pin(int32_t port, const std::filesystem::path &device) { PinPort(mapDir(), port, device); }

private:
    BackendScope backend_;
};
