#include "TcpConnect.h"

#include "PComm.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pcomm {
namespace {

struct Address
{
    sockaddr_storage addr {};
    socklen_t length = 0;
    int family = 0;
};

void collect(const addrinfo *list, std::vector<Address> &out)
{
    for (const addrinfo *a = list; a; a = a->ai_next) {
        Address address;
        std::memcpy(&address.addr, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        address.family = a->ai_family;
        out.push_back(address);
    }
}

int32_t lookupError(int e)
{
    switch (e) {
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_FAIL:
    case EAI_AGAIN:
    case EAI_ADDRFAMILY:
        return SIO_NOHOST;
    default:
        return SIO_SYSERROR;
    }
}

// The addresses of the host. getaddrinfo cannot be interrupted, so a name lookup runs on a
// thread of its own that ends by itself, and the caller stops waiting at the deadline or when
// cancelled.
int32_t resolve(
    const PortUrl &url, Clock::time_point deadline, int cancelFd, std::vector<Address> &out)
{
    const std::string service = std::to_string(url.port);
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo *list = nullptr;
    if (::getaddrinfo(url.host.c_str(), service.c_str(), &hints, &list) == 0) {
        collect(list, out);
        ::freeaddrinfo(list);
        return SIO_OK;
    }
    hints.ai_flags = AI_NUMERICSERV;

    struct Lookup
    {
        std::mutex lock;
        UniqueFd finished { ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) };
        bool done = false;
        int result = 0;
        std::vector<Address> found;
    };
    auto lookup = std::make_shared<Lookup>();
    if (!lookup->finished)
        return SIO_SYSERROR;
    try {
        std::thread([lookup, host = url.host, service, hints] {
            addrinfo *list = nullptr;
            const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
            std::lock_guard guard(lookup->lock);
            lookup->result = result;
            if (result == 0) {
                collect(list, lookup->found);
                ::freeaddrinfo(list);
            }
            lookup->done = true;
            const uint64_t one = 1;
            (void)::write(lookup->finished.get(), &one, sizeof one);
        }).detach();
    } catch (const std::system_error &) {
        return SIO_SYSERROR;
    }
    for (;;) {
        {
            std::lock_guard guard(lookup->lock);
            if (lookup->done)
                break;
        }
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return SIO_TIMEOUT;
        pollfd p[] = { { lookup->finished.get(), POLLIN, 0 }, { cancelFd, POLLIN, 0 } };
        if (::poll(p, 2, left) > 0 && (p[1].revents & POLLIN))
            return SIO_CANCELLED;
    }
    std::lock_guard guard(lookup->lock);
    if (lookup->result != 0)
        return lookupError(lookup->result);
    out = std::move(lookup->found);
    return SIO_OK;
}

// Connects to the first address that takes the connection. A refusal from every address means
// nothing serves the port; anything else is a host that does not answer.
int32_t connectFirst(const std::vector<Address> &addresses, Clock::time_point deadline,
    int cancelFd, UniqueFd &out)
{
    bool refused = false;
    for (const Address &a : addresses) {
        UniqueFd sock(::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!sock)
            return SIO_SYSERROR;
        int error = 0;
        if (::connect(sock.get(), reinterpret_cast<const sockaddr *>(&a.addr), a.length) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd p[] = { { sock.get(), POLLOUT, 0 }, { cancelFd, POLLIN, 0 } };
                int ready = 0;
                while ((ready = ::poll(p, 2, MillisecondsLeft(deadline))) < 0 && errno == EINTR) {
                }
                if (ready == 0)
                    return SIO_TIMEOUT;
                if (p[1].revents & POLLIN)
                    return SIO_CANCELLED;
                socklen_t length = sizeof error;
                if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
        if (error == 0) {
            out = std::move(sock);
            return SIO_OK;
        }
        refused = refused || error == ECONNREFUSED;
        if (Clock::now() >= deadline)
            break;
    }
    return refused ? SIO_NOSERVER : SIO_TIMEOUT;
}

// Bytes go out as soon as they are written (the terminal's latency), and a server host that
// vanishes without closing the connection is noticed within half a minute.
void tune(int sock)
{
    const int on = 1;
    const int idle = 10;
    const int interval = 5;
    const int count = 3;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(sock, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(sock, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(sock, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

} // namespace

int32_t ConnectTo(const PortUrl &url, Clock::time_point deadline, int cancelFd, UniqueFd &sock)
{
    std::vector<Address> addresses;
    if (const int32_t result = resolve(url, deadline, cancelFd, addresses))
        return result;
    if (const int32_t result = connectFirst(addresses, deadline, cancelFd, sock))
        return result;
    tune(sock.get());
    return SIO_OK;
}

} // namespace pcomm
