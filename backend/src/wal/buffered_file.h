// A file opened for appending behind a write buffer of fixed size: bytes
// reach the file when the buffer fills, at Flush and at Sync.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/env.h"

namespace zorv::wal {

class BufferedFile {
 public:
  // Creates the file with mode 0644 when missing. Fails with
  // "failed to open WAL file <path>: <cause>".
  static base::Result<std::unique_ptr<BufferedFile>> OpenForAppend(platform::Env& env,
                                                                   const std::filesystem::path& path,
                                                                   size_t buffer_size);
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  base::Status Write(std::string_view data);
  base::Status Flush();
  // Forces what the file holds to the disk (the buffer is not written).
  base::Status SyncFile();
  base::Status Close();

 private:
  BufferedFile(std::unique_ptr<platform::WritableFile> file, size_t buffer_size);

  std::unique_ptr<platform::WritableFile> file_;
  size_t capacity_;
  std::string buffer_;
  bool closed_ = false;
};

}  // namespace zorv::wal
