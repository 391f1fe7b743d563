#pragma once

#include "backend/port_picker.h"

namespace zorv::shell_platform {

// Probes backed by real sockets and a random device.
backend::PortProbes RealPortProbes();

}  // namespace zorv::shell_platform
