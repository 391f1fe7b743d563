#include "wal/buffered_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorv::wal {

base::Error ErrnoError(std::string_view what) { return base::Error(std::string(what) + ": " + std::strerror(errno)); }

base::Result<std::unique_ptr<BufferedFile>> BufferedFile::OpenForAppend(const std::filesystem::path& path,
                                                                        size_t buffer_size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return base::Error::Wrap("failed to open WAL file " + path.string(), ErrnoError("open " + path.string()));
  }
  return std::unique_ptr<BufferedFile>(new BufferedFile(fd, buffer_size));
}

BufferedFile::BufferedFile(int fd, size_t buffer_size) : fd_(fd), capacity_(buffer_size) {
  buffer_.reserve(buffer_size);
}

BufferedFile::~BufferedFile() {
  if (fd_ >= 0) ::close(fd_);
}

base::Status BufferedFile::Write(std::string_view data) {
  if (fd_ < 0) return base::Error("file already closed");
  if (buffer_.size() + data.size() <= capacity_) {
    buffer_.append(data);
    if (buffer_.size() == capacity_) return Flush();
    return base::Ok();
  }
  if (auto s = Flush(); !s.ok()) return s;
  if (data.size() >= capacity_) return WriteAll(data);
  buffer_.append(data);
  return base::Ok();
}

base::Status BufferedFile::Flush() {
  if (fd_ < 0) return base::Error("file already closed");
  if (buffer_.empty()) return base::Ok();
  base::Status s = WriteAll(buffer_);
  buffer_.clear();
  return s;
}

base::Status BufferedFile::WriteAll(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("write");
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

base::Status BufferedFile::SyncFile() {
  if (fd_ < 0) return base::Error("file already closed");
  if (::fsync(fd_) != 0) return ErrnoError("fsync");
  return base::Ok();
}

base::Status BufferedFile::Close() {
  if (fd_ < 0) return base::Error("file already closed");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return ErrnoError("close");
  return base::Ok();
}

}  // namespace zorv::wal
