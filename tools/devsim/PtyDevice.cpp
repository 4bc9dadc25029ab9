#include "PtyDevice.h"

#include "PortMap.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "serialdesk-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

PtyDevice::PtyDevice()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    master_.reset(master);
    slave_.reset(slave);
    slavePath_ = name;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // A device line has no echo or line editing until the program sets it up.
    termios t {};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
}

void PtyDevice::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error("device write failed");
        } else {
            pollfd p { master_.get(), POLLOUT, 0 };
            ::poll(&p, 1, 100);
        }
    }
}

std::string PtyDevice::receive(size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string got;
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p { master_.get(), POLLIN, 0 };
        if (::poll(&p, 1, int(left.count())) <= 0)
            continue;
        char buf[4096];
        ssize_t n = ::read(master_.get(), buf, std::min(sizeof buf, count - got.size()));
        if (n > 0)
            got.append(buf, size_t(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return got;
}

void PtyDevice::hangUp()
{
    master_.reset();
    slave_.reset();
}

void PinPort(const fs::path &mapDir, int32_t port, const fs::path &device)
{
    fs::create_directories(mapDir);
    const fs::path link = mapDir / pcomm::LinkName(port);
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(device, link);
}
