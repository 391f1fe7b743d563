// Plain socket calls the test relays and proxies share.
#pragma once

#include <cstdint>
#include <string_view>

namespace zorv::testsupport {

// A socket connected to 127.0.0.1:port without Nagle's delay, or -1.
int ConnectLoopback(uint16_t port);

// Sends all of bytes; false once the peer is gone.
bool SendAll(int fd, std::string_view bytes);

}  // namespace zorv::testsupport
