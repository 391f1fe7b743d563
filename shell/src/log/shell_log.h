#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::shell_log {

// In increasing order of severity.
enum class Level { kDebug, kInfo, kWarn, kError };

std::string_view LevelName(Level level);

// "[2026-12-14][14:05:33][app][INFO] message" (UTC).
std::string FormatLine(std::chrono::system_clock::time_point when, std::string_view target,
                       Level level, std::string_view message);

// A log file larger than this is removed when the log starts.
inline constexpr std::uintmax_t kMaxLogFileBytes = 40000;

// The shell's log: every record goes, in this order, to the file, standard
// output and the page sink. Safe to use from any thread.
class ShellLog {
 public:
  // Called with the formatted line; may be called from any thread.
  using PageSink = std::function<void(const std::string& line, Level level)>;

  ShellLog() = default;
  ~ShellLog();
  ShellLog(const ShellLog&) = delete;
  ShellLog& operator=(const ShellLog&) = delete;

  // Opens (appends to) the file, first removing it when it exceeds
  // kMaxLogFileBytes.
  base::Status OpenFile(const std::filesystem::path& path);
  void SetPageSink(PageSink sink);
  void set_stdout_enabled(bool enabled) { stdout_enabled_ = enabled; }
  // Records below this level are left out everywhere; info unless debug
  // records were asked for.
  void set_min_level(Level level) { min_level_ = level; }

  void Info(std::string_view message) { Write(Level::kInfo, message); }
  void Error(std::string_view message) { Write(Level::kError, message); }
  void Write(Level level, std::string_view message, std::string_view target = "app");

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  bool stdout_enabled_ = true;
  std::atomic<Level> min_level_{Level::kInfo};
  PageSink page_sink_;
};

}  // namespace zorv::shell_log
