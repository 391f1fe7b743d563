// A file written only at its end, as logs are: created private (mode 0600)
// when missing, continued when present.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace zorv::platform {

class AppendFile {
 public:
  static base::Result<std::unique_ptr<AppendFile>> Open(const std::filesystem::path& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Appends all of data; a failure may leave part of it written.
  base::Status Append(std::string_view data);
  // The file's size: what it held when opened plus what was appended since.
  uint64_t size() const { return size_; }

 private:
  AppendFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

}  // namespace zorv::platform
