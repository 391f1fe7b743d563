/*
 * Opens a file only when it is regular and reads it up to a caller's limit. Open checks the type
 * by path and again on the descriptor, then hands descriptor and size to a RegularFile, which
 * closes the descriptor when destroyed. Each Read goes on from where the last one stopped.
 * ReadRegularFile joins the two and holds its cap against both the size at opening and the bytes
 * really read.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/ascii.h"
#include "platform/path_text.h"
#include "platform/system_call_error.h"

namespace zorv::platform {
namespace {

// Only a regular file is read.
base::Status CheckRegular(const struct stat& info, std::string_view name) {
  if (S_ISREG(info.st_mode)) return base::Ok();
  if (S_ISDIR(info.st_mode)) return base::Error("path " + base::Quote(name) + " is a directory");
  return base::Error("path " + base::Quote(name) + " is not a regular file");
}

}  // namespace

base::Result<RegularFile> RegularFile::Open(const std::filesystem::path& path, std::string_view name) {
  if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked.error();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return SystemError("open", name, errno);
  if (auto status = CheckRegular(info, name); !status.ok()) return status.error();
  // O_NONBLOCK: should a pipe have taken the file's place since the status
  // was read, the open returns at once instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return SystemError("open", name, errno);
  // This status comes from the descriptor, so the type and size belong to the file really opened,
  // whatever the path names by now.
  if (::fstat(fd, &info) != 0) {
    // close may change errno, so the cause is saved first.
    const int error = errno;
    ::close(fd);
    return SystemError("stat", name, error);
  }
  if (auto status = CheckRegular(info, name); !status.ok()) {
    ::close(fd);
    return status.error();
  }
  return RegularFile(fd, static_cast<uint64_t>(info.st_size), std::string(name));
}

// The source is left with -1, so that only one object closes the descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), name_(std::move(other.name_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    name_ = std::move(other.name_);
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<std::string> RegularFile::Read(uint64_t limit) {
  std::string data;
  // The smaller value keeps a large limit from allocating more than the file held when opened.
  data.resize(static_cast<size_t>(std::min(limit, size_)));
  size_t filled = 0;
  char spill[65536];
  while (filled < limit) {
    // Into the buffer while the file is as large as it was; a file that
    // grew goes on through a small spill buffer.
    char* target = filled < data.size() ? data.data() + filled : spill;
    // With size 10, limit 100 and a file grown to 30 bytes, the first 10 go into data, then the
    // spill buffer is offered 90 and receives 20.
    const size_t room = filled < data.size() ? data.size() - filled
                                             : static_cast<size_t>(std::min<uint64_t>(sizeof(spill), limit - filled));
    const ssize_t n = ::read(fd_, target, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError("read", name_, errno);
    if (n == 0) break;
    // The spill buffer is used only once data is full to its end, so appending keeps the bytes in
    // order.
    if (target == spill) data.append(spill, static_cast<size_t>(n));
    filled += static_cast<size_t>(n);
  }
  // Cuts off the unfilled zero bytes when the end came before the expected size.
  data.resize(filled);
  return data;
}

base::Result<std::string> ReadRegularFile(const std::filesystem::path& path, std::string_view name,
                                          uint64_t max_bytes) {
  auto file = RegularFile::Open(path, name);
  if (!file.ok()) return file.error();
  auto TooLarge = [&] {
    return base::Error("file " + base::Quote(name) + " is larger than " + std::to_string(max_bytes) + " bytes");
  };
  if (file->size() > max_bytes) return TooLarge();
  // The extra byte shows growth: with a cap of 100, reading 101 bytes is refused while exactly 100
  // pass.
  auto content = file->Read(max_bytes + 1);
  if (!content.ok()) return content.error();
  if (content->size() > max_bytes) return TooLarge();
  return content;
}

}  // namespace zorv::platform
