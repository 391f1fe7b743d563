/*
 * Opens a stream that writes at the end of the file; the "e" mode flag keeps programs started by
 * exec from inheriting it.
 */
#include "platform/append_stream.h"

#include <cerrno>
#include <system_error>

namespace zorv::shell_platform {

base::Result<std::FILE*> OpenAppendStream(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "ae");
  if (file == nullptr) {
    return base::Error("failed to open log file " + path.string() + ": " +
                       std::error_code(errno, std::generic_category()).message());
  }
  return file;
}

}  // namespace zorv::shell_platform
