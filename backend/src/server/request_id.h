// Request IDs: 12 bytes (4 bytes of seconds since the Unix epoch, 3 bytes of
// machine identifier, 2 bytes of process ID, 3 bytes of counter), written as
// 20 characters of lower-case base32hex, so IDs made in later seconds sort
// after earlier ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zorv::server {

using RequestIdBytes = std::array<uint8_t, 12>;

RequestIdBytes NewRequestIdBytes();
// 20 characters of 0-9 and a-v.
std::string EncodeRequestId(const RequestIdBytes& id);
std::string NewRequestId();

}  // namespace zorv::server
