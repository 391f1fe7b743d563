/*
 * Reads the open file limit and raises its soft part only when it is below the wanted count.
 */
#include "platform/open_files.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace zorv::platform {
namespace {

// Infinity becomes the largest uint64_t, so the comparisons below need no special case.
uint64_t AsCount(rlim_t value) {
  return value == RLIM_INFINITY ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(value);
}

}  // namespace

base::Result<uint64_t> RaiseOpenFileLimit(uint64_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return base::Error(std::string("cannot read the open file limit: ") + std::strerror(errno));
  }
  if (AsCount(limit.rlim_cur) >= wanted) return AsCount(limit.rlim_cur);
  // With 10,000 wanted and a hard limit of 4,096, this gives 4,096.
  const uint64_t raised = std::min(wanted, AsCount(limit.rlim_max));
  limit.rlim_cur = static_cast<rlim_t>(raised);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return base::Error(std::string("cannot raise the open file limit: ") + std::strerror(errno));
  }
  return raised;
}

}  // namespace zorv::platform
