/*
 * Creates or empties files with mode 0600 and narrows the permissions of existing ones.
 * CreateAndWrite hands its open descriptor to CreatePrivateFile, which syncs and closes it;
 * MakeOwnerOnly works through Env instead.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/path_text.h"

namespace zorv::platform {
namespace {

constexpr mode_t kPrivateMode = 0600;

// Writes all of data; false with errno set when a write fails.
bool WriteAll(int fd, std::string_view data) {
  // write may take only part of the data, so what remains is tried again.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The open descriptor of a new file that holds data.
base::Result<int> CreateAndWrite(const std::filesystem::path& file, std::string_view data) {
  if (base::Status checked = CheckNoNul(file); !checked.ok()) return checked.error();
  // O_EXCL fails on any existing name, so the unlink below can only concern a file this call made.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateMode);
  if (fd < 0) return base::Error("create " + file.string() + ": " + std::strerror(errno));
  if (!WriteAll(fd, data)) {
    // Saved first, as close and unlink may change errno.
    int err = errno;
    ::close(fd);
    ::unlink(file.c_str());
    return base::Error("write " + file.string() + ": " + std::strerror(err));
  }
  return fd;
}

}  // namespace

base::Status CreatePrivateFile(const std::filesystem::path& file, std::string_view data) {
  base::Result<int> fd = CreateAndWrite(file, data);
  if (!fd.ok()) return fd.error();
  ::fsync(*fd);
  ::close(*fd);
  return base::Ok();
}

base::Status ResetPrivateFile(const std::filesystem::path& file) {
  if (base::Status checked = CheckNoNul(file); !checked.ok()) return checked;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateMode);
  if (fd < 0) return base::Error("open " + file.string() + ": " + std::strerror(errno));
  ::fchmod(fd, kPrivateMode);
  ::close(fd);
  return base::Ok();
}

void MakeOwnerOnly(Env& env, const std::filesystem::path& file) {
  using std::filesystem::perms;
  auto info = env.Stat(file);
  // 0640 leaves the group read bit in the mask, so the file becomes 0600; 0700 leaves nothing and
  // stays untouched. A failed Stat changes nothing either.
  const bool others_may = info.ok() && (info->permissions & (perms::group_all | perms::others_all)) != perms::none;
  if (others_may && info->type == FileType::kRegular) {
    (void)env.SetPermissions(file, perms::owner_read | perms::owner_write);
  }
}

}  // namespace zorv::platform
