// A configuration folder of the test's own ($XDG_CONFIG_HOME) for the test's lifetime, with the
// termios back end over its port map folder: the window, its status bar, the remembered settings
// and the command line all see the test's files, never the user's.
#pragma once

#include "BackendScope.h"
#include "PCommPosix.h"
#include "PortMap.h"
#include "PtyDevice.h"

#include <cstdlib>
#include <optional>
#include <string>

class ConfigHome
{
public:
    ConfigHome()
        : home_(dir_.path())
        , backend_(std::make_shared<pcomm::PosixBackend>(mapDir()))
    {
    }

    static std::filesystem::path mapDir() { return pcomm::DefaultPortMapDir(); }
    void pin(int32_t port, const std::filesystem::path &device) { PinPort(mapDir(), port, device); }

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
    BackendScope backend_;
};
