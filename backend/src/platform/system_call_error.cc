/*
 * Turns an errno value into an error that names the operation and path.
 */
#include "platform/system_call_error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace zorv::platform {

// Taking error as an argument lets callers save errno before cleanup.
base::Error SystemError(std::string_view what, const std::filesystem::path& path, int error) {
  return base::Error(std::string(what) + " " + path.string() + ": " + std::strerror(error),
                     error == ENOENT || error == ENOTDIR ? base::ErrorKind::kNotFound : base::ErrorKind::kInternal);
}

}  // namespace zorv::platform
