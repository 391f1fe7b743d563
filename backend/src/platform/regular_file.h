// Reading files that someone else names (a collection's manifests and
// payload files, its configuration file): only regular files are opened.
// A named pipe would block its reader until some writer comes, and a device
// may never end; both are refused by their status before anything is
// opened, and again by the opened descriptor, so that a pipe swapped in
// between is still refused and never waited on (the open does not block).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::platform {

class RegularFile {
 public:
  // Opens path for reading; errors show the file as `name`: "open <name>:
  // <cause>" (kind kNotFound for a missing file), "path <name> is a
  // directory", "path <name> is not a regular file".
  static base::Result<RegularFile> Open(const std::filesystem::path& path, std::string_view name);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // The size when it was opened.
  uint64_t size() const { return size_; }
  // The next bytes, at most limit of them; fewer only at the end.
  base::Result<std::string> Read(uint64_t limit);

 private:
  RegularFile(int fd, uint64_t size, std::string name) : fd_(fd), size_(size), name_(std::move(name)) {}
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string name_;
};

// The whole content of the regular file at path, refused as RegularFile
// refuses, and with "file <name> is larger than <max_bytes> bytes" when it
// holds more (also when it grew after it was opened).
base::Result<std::string> ReadRegularFile(const std::filesystem::path& path, std::string_view name,
                                          uint64_t max_bytes);

}  // namespace zorv::platform
