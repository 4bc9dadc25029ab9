// Connecting to the server of a network port within a deadline. The name lookup, which the C
// library cannot interrupt, runs on a thread of its own; every address of the host is tried in
// turn.
#pragma once

#include "BackendRules.h"
#include "PortMap.h"
#include "UniqueFd.h"

#include <cstdint>

namespace pcomm {

// Connects to the host and port of url and sets the socket up for a terminal: bytes go out at
// once, and a server host that vanishes without closing is noticed within half a minute. SIO_OK
// with the non-blocking socket in sock, or SIO_NOHOST, SIO_NOSERVER, SIO_TIMEOUT or SIO_SYSERROR;
// SIO_CANCELLED as soon as cancelFd (-1 for none) turns readable.
int32_t ConnectTo(const PortUrl &url, Clock::time_point deadline, int cancelFd, UniqueFd &sock);

} // namespace pcomm
