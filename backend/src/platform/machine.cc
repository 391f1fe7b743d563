/*
 * Reads the machine's identity and the process ID from the system.
 */
#include "platform/machine.h"

#include <unistd.h>

#include <fstream>

namespace zorv::platform {

std::string MachineIdentity() {
  std::string identity;
  std::ifstream file("/etc/machine-id");
  std::getline(file, identity);
  if (!identity.empty()) return identity;
  // Zeroed, with one byte held back, so the name ends in NUL.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) identity = host;
  return identity;
}

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

}  // namespace zorv::platform
