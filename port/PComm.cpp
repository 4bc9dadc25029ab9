/*
 * Forwards the C-style functions and their pcomm companions to the current back end. Each call
 * fetches that back end through active(), which creates the routing one on first need, and returns
 * its result unchanged. Arguments are not checked here, so ranges and null buffers are the back
 * end's concern.
 */
#include "PComm.h"

#include "PCommRouter.h"
#include "PortMap.h"

#include <mutex>
#include <utility>

namespace pcomm {
namespace {

// Guards the pointer current, not the calls made through it, so a slow call on one port does not
// hold up the others here.
std::mutex backendLock;
std::shared_ptr<Backend> current;

std::shared_ptr<Backend> active()
{
    std::lock_guard guard(backendLock);
    if (!current)
        current = std::make_shared<RoutingBackend>(DefaultPortMapDir());
    // Returned as a copy: the caller's temporary keeps the back end alive until its call returns,
    // even if SetBackend replaces it meanwhile.
    return current;
}

} // namespace

std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend)
{
    std::lock_guard guard(backendLock);
    // After nullptr the next call builds a fresh default. The result is null when no back end was
    // set or needed before. The old one is handed out, so its destructor does not run under the
    // lock.
    return std::exchange(current, std::move(backend));
}

int32_t ReadLineState(int32_t port, LineState &state) { return active()->lineState(port, state); }
int32_t ModemStatus(int32_t port) { return active()->modemStatus(port); }
int32_t SendBreak(int32_t port, int32_t ms) { return active()->sendBreak(port, ms); }
int32_t LowLatency(int32_t port, bool on)
{
    return active()->lowLatency(port, on);
}
int32_t SetLines(int32_t port, bool dtr, bool rts)
{
    return active()->lines(port, dtr, rts);
}
int32_t BeginSettings(int32_t port) { return active()->beginSettings(port); }
int32_t EndSettings(int32_t port) { return active()->endSettings(port); }
int32_t CancelWaits(int32_t port, bool on) { return active()->cancelWaits(port, on); }
int32_t ReopenOnly(int32_t port, const PortTarget *gone) { return active()->reopenOnly(port, gone); }
int32_t Watch(int32_t port, int epfd, int op, uint32_t events, uint64_t key)
{
    return active()->watch(port, epfd, op, events, key);
}

} // namespace pcomm

using pcomm::active;

int32_t sio_open(int32_t port) { return active()->open(port); }
int32_t sio_close(int32_t port) { return active()->close(port); }
int32_t sio_baud(int32_t port, int32_t speed) { return active()->baud(port, speed); }
int32_t sio_ioctl(int32_t port, int32_t speedCode, int32_t mode)
{
    return active()->ioctl(port, speedCode, mode);
}
int32_t sio_getflow(int32_t port) { return active()->getflow(port); }
int32_t sio_flowctrl(int32_t port, int32_t bits) { return active()->flowctrl(port, bits); }
int32_t sio_DTR(int32_t port, int32_t on) { return active()->dtr(port, on); }
int32_t sio_RTS(int32_t port, int32_t on) { return active()->rts(port, on); }
int32_t sio_flush(int32_t port, int32_t func) { return active()->flush(port, func); }
int32_t sio_iqueue(int32_t port) { return active()->iqueue(port); }
int32_t sio_read(int32_t port, uint8_t *buf, int32_t len) { return active()->read(port, buf, len); }
int32_t sio_write(int32_t port, const uint8_t *buf, int32_t len)
{
    return active()->write(port, buf, len);
}
int32_t sio_SetWriteTimeouts(int32_t port, int32_t ms) { return active()->setWriteTimeouts(port, ms); }
