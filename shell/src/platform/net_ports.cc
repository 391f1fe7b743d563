/*
 * Finds out whether a port can be used by binding a wildcard socket to it and closing that socket
 * again. One helper does this for IPv4, IPv6, TCP and UDP, and the checks compare the port it
 * reports with the one they asked for. The results are handed out as a bundle of callables,
 * together with a source of random ports, so a caller needs no socket code of its own.
 */
#include "platform/net_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>

namespace zorv::shell_platform {

namespace {

// Binds a socket of the given family and type to the port; returns the bound
// port (useful for port 0) or 0 on failure. The socket is closed at once.
uint16_t TryBind(int family, int type, uint16_t port) {
  int fd = socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_storage storage{};
  socklen_t length;
  if (family == AF_INET6) {
    int only_v6 = 1;
    // Without this option a wildcard IPv6 socket can also cover IPv4, and a program holding the
    // port on IPv4 alone would make the IPv6 check fail.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only_v6, sizeof only_v6);
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_addr = in6addr_any;
    address->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_ANY);
    address->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  }
  uint16_t bound = 0;
  // Datagram sockets cannot listen, so that step applies to streams alone. The port is read back
  // from the socket because a request for port 0 lets the kernel choose the number.
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
      (type != SOCK_STREAM || listen(fd, 1) == 0)) {
    socklen_t size = sizeof storage;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) == 0) {
      bound = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                                 : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
  }
  close(fd);
  return bound;
}

bool FreeForUdp(uint16_t port) { return TryBind(AF_INET, SOCK_DGRAM, port) == port; }

// The IPv6 bind to port 0 tells two failures apart: if even that fails, IPv6 is absent and is not
// required; if it succeeds, the requested port itself is taken.
bool FreeForTcpAndUdp(uint16_t port) {
  // A machine without IPv6 only needs the IPv4 bind.
  bool v6_ok = TryBind(AF_INET6, SOCK_STREAM, port) == port || TryBind(AF_INET6, SOCK_STREAM, 0) == 0;
  return v6_ok && TryBind(AF_INET, SOCK_STREAM, port) == port && FreeForUdp(port);
}

std::optional<uint16_t> SystemAssignedTcp() {
  uint16_t port = TryBind(AF_INET6, SOCK_STREAM, 0);
  if (port == 0) port = TryBind(AF_INET, SOCK_STREAM, 0);
  if (port == 0) return std::nullopt;
  return port;
}

}  // namespace

backend::PortProbes RealPortProbes() {
  // The lambda holds the engine through a shared pointer, so its copies draw from one sequence and
  // keep the engine alive.
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return backend::PortProbes{
      .random_port =
          [engine] {
            std::uniform_int_distribution<int> range(backend::kFirstRandomPort,
                                                     backend::kLastRandomPort);
            return static_cast<uint16_t>(range(*engine));
          },
      .free_for_tcp_and_udp = FreeForTcpAndUdp,
      .system_assigned_tcp = SystemAssignedTcp,
      .free_for_udp = FreeForUdp,
  };
}

}  // namespace zorv::shell_platform
