// Facts about this machine and process that identifiers are made from.
#pragma once

#include <cstdint>
#include <string>

namespace zorv::platform {

// Text that tells this machine apart: its machine ID, else its host name;
// empty when neither is known.
std::string MachineIdentity();

uint32_t ProcessId();

}  // namespace zorv::platform
