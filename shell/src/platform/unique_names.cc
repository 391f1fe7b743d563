/*
 * Creates files and folders under names that the C library makes unique, so that callers working
 * in the same folder do not collide.
 */
#include "platform/unique_names.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zorv::shell_platform {
namespace {

std::string Template(const std::string& folder, const std::string& prefix) {
  // mkstemp and mkdtemp require the name to end in six X characters and overwrite them in place,
  // which is why callers pass a modifiable string and then use that same string as the result.
  return folder + "/" + prefix + "XXXXXX";
}

bool WriteAll(int fd, std::string_view data) {
  // A write may take only part of the data, so the loop drops what was accepted and continues with
  // the rest. Empty data succeeds without a write.
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

base::Result<std::string> CreateUniqueFile(const std::string& folder, const std::string& prefix,
                                           std::string_view data) {
  std::string path = Template(folder, prefix);
  int fd = mkstemp(path.data());
  if (fd < 0) return base::Error("cannot create a file in " + folder + ": " + std::strerror(errno));
  const bool written = WriteAll(fd, data);
  // Saved before close() and unlink(), which may change errno.
  const int write_error = errno;
  close(fd);
  if (!written) {
    unlink(path.c_str());
    return base::Error("cannot write " + path + ": " + std::strerror(write_error));
  }
  return path;
}

base::Result<std::string> CreateUniqueFolder(const std::string& folder, const std::string& prefix) {
  std::string path = Template(folder, prefix);
  if (mkdtemp(path.data()) == nullptr) {
    return base::Error("cannot create a folder in " + folder + ": " + std::strerror(errno));
  }
  return path;
}

}  // namespace zorv::shell_platform
