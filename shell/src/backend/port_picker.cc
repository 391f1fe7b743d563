/*
 * Tries random ports first, then system-assigned ones, and returns nothing when both rounds fail.
 */
#include "backend/port_picker.h"

namespace zorv::backend {

std::optional<uint16_t> PickFreePort(const PortProbes& probes) {
  for (int i = 0; i < kPortTries; ++i) {
    uint16_t port = probes.random_port();
    if (probes.free_for_tcp_and_udp(port)) return port;
  }
  for (int i = 0; i < kPortTries; ++i) {
    auto port = probes.system_assigned_tcp();
    // The system has just assigned this port for TCP, so only UDP is left to test.
    if (port && probes.free_for_udp(*port)) return port;
  }
  return std::nullopt;
}

}  // namespace zorv::backend
