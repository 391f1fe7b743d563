/*
 * Formats log records and hands each to the file, standard output and the page sink. Write drops
 * records below the minimum level, formats the line outside the lock and does the file and console
 * output under it. OpenFile and SetPageSink take the same mutex, so targets can be swapped while
 * others write.
 */
#include "log/shell_log.h"

#include <ctime>
#include <system_error>

#include "platform/append_stream.h"

namespace zorv::shell_log {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug:
      return "DEBUG";
    case Level::kInfo:
      return "INFO";
    case Level::kWarn:
      return "WARN";
    case Level::kError:
      return "ERROR";
  }
  return "INFO";
}

std::string FormatLine(std::chrono::system_clock::time_point when, std::string_view target,
                       Level level, std::string_view message) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
  std::string line(stamp);
  line.append("[").append(target).append("][").append(LevelName(level)).append("] ");
  line.append(message);
  return line;
}

ShellLog::~ShellLog() {
  if (file_ != nullptr) std::fclose(file_);
}

base::Status ShellLog::OpenFile(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // A file of 40000 bytes is kept, one of 40001 is removed. A missing file sets ec and skips this
  // step.
  if (!ec && size > kMaxLogFileBytes) {
    std::filesystem::remove(path, ec);
    if (ec) return base::Error("failed to remove oversized log file: " + ec.message());
  }
  auto file = shell_platform::OpenAppendStream(path);
  if (!file.ok()) return file.error();
  std::lock_guard lock(mutex_);
  // The old stream is closed only once the new one is open, so a failed open leaves logging as it
  // was.
  if (file_ != nullptr) std::fclose(file_);
  file_ = *file;
  return base::Ok();
}

void ShellLog::SetPageSink(PageSink sink) {
  std::lock_guard lock(mutex_);
  page_sink_ = std::move(sink);
}

void ShellLog::Write(Level level, std::string_view message, std::string_view target) {
  if (level < min_level_.load()) return;
  std::string line = FormatLine(std::chrono::system_clock::now(), target, level, message);
  PageSink sink;
  {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
      std::fwrite(line.data(), 1, line.size(), file_);
      std::fputc('\n', file_);
      std::fflush(file_);
    }
    if (stdout_enabled_) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    // The sink is copied here and called after unlocking, so a sink that itself logs does not
    // deadlock.
    sink = page_sink_;
  }
  if (sink) sink(line, level);
}

}  // namespace zorv::shell_log
