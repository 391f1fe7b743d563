// Structured logging: a record is a time, a level, a message and key-value
// fields. Loggers are cheap values; With() returns a copy with more fields.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace zorv::logging {

enum class Level { kDebug = 0, kInfo, kWarn, kError, kFatal };

using Field = std::pair<std::string, nlohmann::json>;
using Fields = std::vector<Field>;

// A record's message and string field values longer than this many bytes are
// cut, so that a huge input cannot flood the log.
inline constexpr size_t kMaxLoggedTextBytes = 1024;

// text when it fits kMaxLoggedTextBytes; else its start, cut on a character
// boundary, followed by how long it was.
std::string CutForLog(std::string_view text);

struct Record {
  std::chrono::system_clock::time_point time;
  Level level;
  std::string message;
  Fields fields;  // in the order they were added; formatters sort them
};

// Where formatted records go. Implementations are thread-safe.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(const Record& record) = 0;
};

class Logger {
 public:
  // A logger that drops every record.
  Logger() = default;
  Logger(std::shared_ptr<Sink> sink, Level min_level)
      : sink_(std::move(sink)), min_level_(min_level) {}

  Logger With(std::string key, nlohmann::json value) const;
  Logger With(const Fields& fields) const;

  void Debug(std::string_view message, Fields fields = {}) const;
  void Info(std::string_view message, Fields fields = {}) const;
  void Warn(std::string_view message, Fields fields = {}) const;
  void Error(std::string_view message, Fields fields = {}) const;
  // Writes the record and ends the process with exit code 1.
  [[noreturn]] void Fatal(std::string_view message, Fields fields = {}) const;

  bool Enabled(Level level) const { return sink_ && level >= min_level_; }
  Level min_level() const { return min_level_; }

 private:
  void Log(Level level, std::string_view message, Fields fields) const;

  std::shared_ptr<Sink> sink_;
  Level min_level_ = Level::kInfo;
  Fields fields_;
};

// The conventional error field: {"error", text}.
Field Err(const base::Error& error);
Field Err(std::string_view error_text);

// Three-letter level names of the console format: DBG INF WRN ERR FTL.
std::string_view LevelAbbreviation(Level level);
// Lower-case level names of the JSON format: debug info warn error fatal.
std::string_view LevelName(Level level);

// One human-readable line without colour and without a trailing line feed:
// time, level, message, then fields as name=value, "error" first, others by name.
std::string FormatConsoleLine(const Record& record);
// One JSON object: level, the fields, time, message (no trailing line feed).
std::string FormatJsonLine(const Record& record);

// Writes text to standard error in one piece; writers of this package never
// interleave. Returns false when the write failed.
bool WriteToStderr(std::string_view text);

// Writes "yyyy/mm/dd hh:mm:ss <message>" (local time) and a line feed to
// standard error, like a plain line logger outside the structured loggers.
// For notes only: the desktop shell logs such lines at info level.
void WriteStandardLine(std::string_view message);

// A logger of JSON lines of debug level and above on standard error. The
// server makes one for the features (feature::Services::stderr_log).
Logger NewStderrJsonLogger();

}  // namespace zorv::logging
