#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace zorv::backend {

inline constexpr uint16_t kFirstRandomPort = 15000;
inline constexpr uint16_t kLastRandomPort = 24999;
inline constexpr int kPortTries = 10;

// The probes the picker relies on, replaceable in tests.
struct PortProbes {
  // A port from kFirstRandomPort to kLastRandomPort, uniformly.
  std::function<uint16_t()> random_port;
  // Free for a TCP listener on the unspecified IPv6 and IPv4 addresses and
  // for a UDP socket.
  std::function<bool(uint16_t)> free_for_tcp_and_udp;
  // A port the system assigns to a TCP listener on port 0, or nothing.
  std::function<std::optional<uint16_t>()> system_assigned_tcp;
  std::function<bool(uint16_t)> free_for_udp;
};

// Up to kPortTries random ports, then up to kPortTries system-assigned ones.
// The port is only tested, not held.
std::optional<uint16_t> PickFreePort(const PortProbes& probes);

}  // namespace zorv::backend
