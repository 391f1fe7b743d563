/*
 * Opens a file for appending and keeps a running size beside the descriptor. Open reads the
 * starting size, Append adds to it, and the destructor closes the descriptor.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/path_text.h"

namespace zorv::platform {

base::Result<std::unique_ptr<AppendFile>> AppendFile::Open(const std::filesystem::path& path) {
  if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked.error();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return base::Error("open " + path.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return base::Error("stat " + path.string() + ": " + std::strerror(err));
  }
  return std::unique_ptr<AppendFile>(new AppendFile(fd, static_cast<uint64_t>(st.st_size)));
}

AppendFile::~AppendFile() { ::close(fd_); }

base::Status AppendFile::Append(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error(std::strerror(errno));
    }
    // Counted after each partial write, so the size also includes bytes written before a later
    // failure. Appends made through another descriptor are not counted.
    size_ += static_cast<uint64_t>(n);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

}  // namespace zorv::platform
