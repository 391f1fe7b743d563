// A listening socket handed over by the parent process (socket activation:
// LISTEN_PID names this process, LISTEN_FDS is 1 and the socket is fd 3), so
// that a starter can choose a port and keep it taken until the backend serves.
#pragma once

#include <optional>

namespace zorv::platform {

// The inherited socket, if there is one. Removes the activation variables
// from the environment so that no child sees them. Call before starting any
// thread.
std::optional<int> TakeInheritedListener();

}  // namespace zorv::platform
