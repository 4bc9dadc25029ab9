/*
 * Sends each serial call to one of two back ends, chosen when the port opens. open resolves the
 * port's target, checks it against any reopen restriction, opens it on the network back end if it
 * parses as a URL and on the local one otherwise, and only then enters the port in routes_. Later
 * calls find their back end there through routed(). lock_ guards routes_ and reopenOnly_ and is
 * released before a back end is called, except when open closes a port that lost a race.
 */
#include "PCommRouter.h"

#include "BackendRules.h"
#include "PortMap.h"

namespace pcomm {

// Both back ends are built from mapDir_, not from the moved-from parameter. This relies on mapDir_
// being declared before them, as members are initialised in that order.
RoutingBackend::RoutingBackend(std::filesystem::path portMapDir)
    : mapDir_(std::move(portMapDir))
    , local_(mapDir_)
    , network_(mapDir_)
{
}

// The lock covers only the lookup, so a slow call on one port does not hold up the others, and
// close can take the non-recursive lock_ again inside its callback. The pointer stays valid after
// the lock is released because it refers to a member of this object, not to the map entry.
template <typename Call> int32_t RoutingBackend::routed(int32_t port, Call call)
{
    Backend *to = nullptr;
    {
        std::lock_guard guard(lock_);
        auto it = routes_.find(port);
        if (it == routes_.end())
            return SIO_NOTOPEN;
        to = it->second;
    }
    return call(*to);
}

int32_t RoutingBackend::open(int32_t port)
{
    {
        std::lock_guard guard(lock_);
        // An early answer that spares the lookup and the open. It does not settle the matter,
        // since the lock is dropped until the emplace below decides.
        if (routes_.count(port))
            return SIO_BUSY;
    }
    std::filesystem::path target;
    if (const int32_t result = MapTarget(port, mapDir_, target))
        return result;
    if (const int32_t result = keepsTheWay(port, target))
        return result;
    const std::optional<PortUrl> url = ParsePortUrl(target.native());
    // The cast gives both branches the common type Backend, which the conditional needs to yield a
    // reference.
    Backend &to = url ? static_cast<Backend &>(network_) : local_;
    const int32_t result = url ? network_.open(port, *url) : local_.open(port, target);
    if (result != SIO_OK)
        return result;
    std::lock_guard guard(lock_);
    // Opened meanwhile by another thread, on a link changed meanwhile: the first open holds it.
    if (!routes_.emplace(port, &to).second) {
        to.close(port);
        return SIO_BUSY;
    }
    return SIO_OK;
}

// A port without a restriction passes at once. The restriction is copied out under the lock so
// that the target can be resolved without holding it.
int32_t RoutingBackend::keepsTheWay(int32_t port, const std::filesystem::path &target)
{
    std::optional<PortTarget> gone;
    {
        std::lock_guard guard(lock_);
        if (auto it = reopenOnly_.find(port); it != reopenOnly_.end())
            gone = it->second;
    }
    if (!gone)
        return SIO_OK;
    // Resolved once more only to learn how; the target opened is the one resolved before.
    std::error_code ec;
    const std::optional<PortTarget> now = ResolveTarget(port, mapDir_, ec);
    // Comparing the device with target catches a map that changed between the two lookups. A
    // failed lookup, another device or a refusal by LeadsBack all give SIO_NODEVICE.
    return now && now->device == target && LeadsBack(*gone, *now) ? SIO_OK : SIO_NODEVICE;
}

// Stores a copy of gone, or lifts the restriction when gone is null. It is consulted by the next
// open; a port already open is not affected.
int32_t RoutingBackend::reopenOnly(int32_t port, const PortTarget *gone)
{
    std::lock_guard guard(lock_);
    if (gone)
        reopenOnly_[port] = *gone;
    else
        reopenOnly_.erase(port);
    return SIO_OK;
}

int32_t RoutingBackend::close(int32_t port)
{
    return routed(port, [&](Backend &to) {
        const int32_t result = to.close(port);
        // The route goes only once the back end has closed. If it refuses, the port stays
        // reachable and close can be tried again.
        if (result == SIO_OK) {
            std::lock_guard guard(lock_);
            routes_.erase(port);
        }
        return result;
    });
}

// Like the forwarders below, this runs without lock_ held, so calls on one port from several
// threads can reach the back end together.
int32_t RoutingBackend::baud(int32_t port, int32_t speed)
{
    return routed(port, [&](Backend &to) { return to.baud(port, speed); });
}

int32_t RoutingBackend::ioctl(int32_t port, int32_t speedCode, int32_t mode)
{
    return routed(port, [&](Backend &to) { return to.ioctl(port, speedCode, mode); });
}

int32_t RoutingBackend::getflow(int32_t port)
{
    return routed(port, [&](Backend &to) { return to.getflow(port); });
}

int32_t RoutingBackend::flowctrl(int32_t port, int32_t bits)
{
    return routed(port, [&](Backend &to) { return to.flowctrl(port, bits); });
}

int32_t RoutingBackend::dtr(int32_t port, int32_t on)
{
    return routed(port, [&](Backend &to) { return to.dtr(port, on); });
}

int32_t RoutingBackend::rts(int32_t port, int32_t on)
{
    return routed(port, [&](Backend &to) { return to.rts(port, on); });
}

int32_t RoutingBackend::flush(int32_t port, int32_t func)
{
    return routed(port, [&](Backend &to) { return to.flush(port, func); });
}

int32_t RoutingBackend::iqueue(int32_t port)
{
    return routed(port, [&](Backend &to) { return to.iqueue(port); });
}

// Without a route the lambda never runs, so buf is left as it was.
int32_t RoutingBackend::read(int32_t port, uint8_t *buf, int32_t len)
{
    return routed(port, [&](Backend &to) { return to.read(port, buf, len); });
}

int32_t RoutingBackend::write(int32_t port, const uint8_t *buf, int32_t len)
{
    return routed(port, [&](Backend &to) { return to.write(port, buf, len); });
}

int32_t RoutingBackend::setWriteTimeouts(int32_t port, int32_t ms)
{
    return routed(port, [&](Backend &to) { return to.setWriteTimeouts(port, ms); });
}

// state is likewise left unchanged when the port has no route, so check the result before using
// it.
int32_t RoutingBackend::lineState(int32_t port, LineState &state)
{
    return routed(port, [&](Backend &to) { return to.lineState(port, state); });
}

int32_t RoutingBackend::modemStatus(int32_t port)
{
    return routed(port, [&](Backend &to) { return to.modemStatus(port); });
}

int32_t RoutingBackend::sendBreak(int32_t port, int32_t ms)
{
    return routed(port, [&](Backend &to) { return to.sendBreak(port, ms); });
}

int32_t RoutingBackend::lines(int32_t port, int32_t dtrOn, int32_t rtsOn)
{
    return routed(port, [&](Backend &to) { return to.lines(port, dtrOn, rtsOn); });
}

int32_t RoutingBackend::watch(int32_t port, int epfd, int op, uint32_t events, uint64_t key)
{
    return routed(port, [&](Backend &to) { return to.watch(port, epfd, op, events, key); });
}

int32_t RoutingBackend::lowLatency(int32_t port, bool on)
{
    return routed(port, [&](Backend &to) { return to.lowLatency(port, on); });
}

// The route is looked up anew here and in endSettings, so the port must stay open between the two
// for both to reach the same back end.
int32_t RoutingBackend::beginSettings(int32_t port)
{
    return routed(port, [&](Backend &to) { return to.beginSettings(port); });
}

int32_t RoutingBackend::endSettings(int32_t port)
{
    return routed(port, [&](Backend &to) { return to.endSettings(port); });
}

// Bypasses routed() because a port has no route until its open has succeeded: during the wait this
// is meant to end, routed() would answer SIO_NOTOPEN.
int32_t RoutingBackend::cancelWaits(int32_t port, bool on)
{
    return network_.cancelWaits(port, on);
}

} // namespace pcomm
