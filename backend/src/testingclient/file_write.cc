#include "testingclient/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/uuid.h"
#include "platform/rename_file.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;

base::Error SystemError(const std::string& what, const fs::path& path, int error) {
  return base::Error(what + " " + path.string() + ": " + std::strerror(error));
}

// Writes data to a fresh temporary file beside path and returns its name.
base::Result<fs::path> WriteTemporary(const fs::path& path, std::string_view data, mode_t mode) {
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".tmp-" + base::NewUuidV4());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return SystemError("cannot create", temp, errno);
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return SystemError("cannot write", temp, error);
    }
    written += static_cast<size_t>(n);
  }
  // The mode given to open is reduced by the umask; the caller's mode counts.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return SystemError("cannot sync", temp, error);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return SystemError("cannot close", temp, error);
  }
  return temp;
}

}  // namespace

base::Status WriteFileReplacing(const fs::path& path, std::string_view data, mode_t mode) {
  auto temp = WriteTemporary(path, data, mode);
  if (!temp.ok()) return temp.error();
  if (::rename(temp->c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp->c_str());
    return SystemError("cannot rename into", path, error);
  }
  return base::Ok();
}

base::Status WriteNewFile(const fs::path& path, std::string_view data, mode_t mode) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) {
    return base::Error("file " + path.string() + " already exists", base::ErrorKind::kFailedPrecondition);
  }
  auto temp = WriteTemporary(path, data, mode);
  if (!temp.ok()) return temp.error();
  base::Status renamed = platform::RenameWithoutReplacing(*temp, path);
  if (!renamed.ok()) {
    ::unlink(temp->c_str());
    if (renamed.error().kind() == base::ErrorKind::kFailedPrecondition) {
      return base::Error("file " + path.string() + " already exists", base::ErrorKind::kFailedPrecondition);
    }
    return renamed;
  }
  return base::Ok();
}

}  // namespace zorv::testingclient
