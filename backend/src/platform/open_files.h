// The process's bound on open file descriptors. Desktop sessions often start
// programs with a soft limit of 1,024 and a far higher hard limit: a server
// meant to hold more connections than that would see its accepts fail first.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace zorv::platform {

// Raises the soft limit on open files to `wanted`, as far as the hard limit
// allows (never lowering it), and answers the soft limit now in force.
base::Result<uint64_t> RaiseOpenFileLimit(uint64_t wanted);

}  // namespace zorv::platform
