/*
 * Checks the activation variables against this process, clears them and answers the fixed
 * descriptor.
 */
#include "platform/inherited_listener.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace zorv::platform {

std::optional<int> TakeInheritedListener() {
  constexpr int kFirstInheritedFd = 3;
  const char* pid = getenv("LISTEN_PID");
  const char* fds = getenv("LISTEN_FDS");
  // Compared before the unsetenv calls, after which the getenv pointers may no longer be valid.
  const bool ours = pid != nullptr && fds != nullptr && std::string(pid) == std::to_string(getpid()) &&
                    std::string(fds) == "1";
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  if (!ours) return std::nullopt;
  fcntl(kFirstInheritedFd, F_SETFD, FD_CLOEXEC);
  return kFirstInheritedFd;
}

}  // namespace zorv::platform
