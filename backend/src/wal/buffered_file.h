// A file opened for appending behind a write buffer of fixed size: bytes
// reach the file when the buffer fills, at Flush and at Sync.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::wal {

class BufferedFile {
 public:
  // Creates the file with mode 0644 when missing. Fails with
  // "failed to open WAL file <path>: <cause>".
  static base::Result<std::unique_ptr<BufferedFile>> OpenForAppend(const std::filesystem::path& path,
                                                                   size_t buffer_size);
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  base::Status Write(std::string_view data);
  base::Status Flush();
  // Forces what the file holds to the disk (the buffer is not written).
  base::Status SyncFile();
  base::Status Close();

 private:
  BufferedFile(int fd, size_t buffer_size);
  base::Status WriteAll(std::string_view data);

  int fd_;
  size_t capacity_;
  std::string buffer_;
};

// "<what>: <strerror>" for the current errno.
base::Error ErrnoError(std::string_view what);

}  // namespace zorv::wal
