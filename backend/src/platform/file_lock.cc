/*
 * Takes an exclusive flock by polling: Acquire opens the file, tries a non-blocking lock and
 * sleeps between tries until the deadline. On success the descriptor passes to the FileLock, whose
 * destructor unlocks and closes it; the file itself stays on disk.
 */
#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/path_text.h"

namespace zorv::platform {

base::Result<std::unique_ptr<FileLock>> FileLock::Acquire(const std::filesystem::path& path,
                                                          int create_mode,
                                                          std::chrono::milliseconds wait) {
  if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked.error();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, create_mode);
  if (fd < 0) {
    return base::Error("open " + path.string() + ": " + std::strerror(errno));
  }
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<FileLock>(new FileLock(fd));
    // Saved at once, because close may overwrite errno before the message is built.
    int err = errno;
    if (err == EINTR) continue;
    // The deadline is tested only after a failed try, so a zero wait still makes one attempt.
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      if (err == EWOULDBLOCK) {
        return base::Error("timeout: " + path.string() + " is locked by another process",
                           base::ErrorKind::kTimeout);
      }
      return base::Error("lock " + path.string() + ": " + std::strerror(err));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

FileLock::~FileLock() {
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

}  // namespace zorv::platform
