#pragma once

#include <cstdint>

namespace zorv::testsupport {

// A TCP port on 127.0.0.1 that was free a moment ago (the system picks it).
uint16_t FreePort();

}  // namespace zorv::testsupport
