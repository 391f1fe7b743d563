#ifndef ZORV_SHELL_PLATFORM_NET_PORTS_H_
#define ZORV_SHELL_PLATFORM_NET_PORTS_H_

#include "backend/port_picker.h"

namespace zorv::platform {

// Probes backed by real sockets and a random device.
backend::PortProbes RealPortProbes();

}  // namespace zorv::platform

#endif  // ZORV_SHELL_PLATFORM_NET_PORTS_H_
