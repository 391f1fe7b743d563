// The backend's log outputs: a size-rotating log file and standard error,
// both in the console format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "logging/logger.h"
#include "platform/env.h"

namespace zorv::logging {

// The backend's log file settings.
inline constexpr uint64_t kLogFileMaxBytes = 10 * 1024 * 1024;
inline constexpr int kLogFileMaxBackups = 2;

// Appends lines to a file (created with mode 0600); when the next write
// would pass max_bytes the file is moved to "<stem>-<UTC yyyy-mm-ddThh-mm-ss.mmm>.log" beside it and a new
// one is started; only the newest max_backups rotated files are kept. The
// folder and file are created on first use.
class RotatingFile {
 public:
  RotatingFile(platform::Env& env, std::filesystem::path path, uint64_t max_bytes, int max_backups);
  ~RotatingFile();
  base::Status Write(std::string_view data);

 private:
  base::Status OpenLocked() REQUIRES(mu_);
  base::Status RotateLocked() REQUIRES(mu_);
  void RemoveOldBackupsLocked() REQUIRES(mu_);

  platform::Env& env_;
  base::Mutex mu_;
  const std::filesystem::path path_;
  const uint64_t max_bytes_;
  const int max_backups_;
  // Null until the next write opens it.
  std::unique_ptr<platform::WritableFile> file_ GUARDED_BY(mu_);
  // What the file holds: its size when opened plus what was appended since.
  uint64_t size_ GUARDED_BY(mu_) = 0;
};

// Writes each record as a console line to the log file and, when
// also_stderr is set, to standard error. A failed file write does not keep
// the record from standard error.
class ConsoleSink : public Sink {
 public:
  ConsoleSink(std::shared_ptr<RotatingFile> file, bool also_stderr);
  void Write(const Record& record) override;

 private:
  std::shared_ptr<RotatingFile> file_;
  bool also_stderr_;
};

}  // namespace zorv::logging
