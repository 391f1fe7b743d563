// An exclusive advisory lock on a file, held from Acquire until the object
// is destroyed. Another process asking for the same file waits or fails.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "base/error.h"

namespace zorv::platform {

class FileLock {
 public:
  // Opens (creating with the given mode) and locks the file, retrying until
  // `wait` has passed; fails with a "timeout" error when another holder keeps it.
  static base::Result<std::unique_ptr<FileLock>> Acquire(const std::filesystem::path& path,
                                                         int create_mode,
                                                         std::chrono::milliseconds wait);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace zorv::platform
