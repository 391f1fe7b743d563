/*
 * Calls getrandom until the buffer is full, since a call may return fewer bytes or be interrupted.
 */
#include "base/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace zorv::base {

bool FillRandom(unsigned char* out, size_t size) {
  while (size > 0) {
    ssize_t n = getrandom(out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace zorv::base
