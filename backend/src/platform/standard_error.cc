/*
 * Writes text straight to the descriptor; empty text succeeds without a system call.
 */
#include "platform/standard_error.h"

#include <unistd.h>

#include <cerrno>

namespace zorv::platform {

bool WriteToStandardError(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace zorv::platform
