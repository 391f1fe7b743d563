/*
 * Builds log records, passes them to a sink and renders them as console or JSON text. The level
 * methods all go through Log, which filters by level, joins the logger's own fields with those of
 * the call, cuts long strings and calls the sink. Copies made by With share that sink but carry
 * their own fields. The formatters work on a finished record and are left for sinks to call.
 */
#include "logging/logger.h"

#include "base/rfc3339.h"
#include "logging/format.h"

namespace zorv::logging {
namespace {

// Holds no state. The line and its line feed go out in one call, so the lock in WriteToStderr
// covers both.
class JsonStderrSink : public Sink {
 public:
  void Write(const Record& record) override { WriteToStderr(FormatJsonLine(record) + "\n"); }
};

}  // namespace

Logger Logger::With(std::string key, nlohmann::json value) const {
  Logger copy = *this;
  // Keys are not compared: adding one that is already there gives the record two fields of that
  // name.
  copy.fields_.emplace_back(std::move(key), std::move(value));
  return copy;
}

Logger Logger::With(const Fields& fields) const {
  Logger copy = *this;
  copy.fields_.insert(copy.fields_.end(), fields.begin(), fields.end());
  return copy;
}

void Logger::Debug(std::string_view message, Fields fields) const {
  Log(Level::kDebug, message, std::move(fields));
}
void Logger::Info(std::string_view message, Fields fields) const {
  Log(Level::kInfo, message, std::move(fields));
}
void Logger::Warn(std::string_view message, Fields fields) const {
  Log(Level::kWarn, message, std::move(fields));
}
void Logger::Error(std::string_view message, Fields fields) const {
  Log(Level::kError, message, std::move(fields));
}

void Logger::Fatal(std::string_view message, Fields fields) const {
  // Log may drop the record because of the level or a missing sink; the process ends all the same.
  Log(Level::kFatal, message, std::move(fields));
  // Flushed by hand because std::_Exit need not write out buffered stdio output.
  std::fflush(stdout);
  std::fflush(stderr);
  // Other threads may still be running: leave without running destructors.
  std::_Exit(1);
}

void Logger::Log(Level level, std::string_view message, Fields fields) const {
  // Also covers a logger without a sink, so sink_ is not null further down.
  if (!Enabled(level)) return;
  Record record;
  record.time = std::chrono::system_clock::now();
  record.level = level;
  record.message = CutForLog(message);
  record.fields = fields_;
  // The logger's fields come first, then those of the call, each in the order added.
  record.fields.insert(record.fields.end(), std::make_move_iterator(fields.begin()),
                       std::make_move_iterator(fields.end()));
  for (Field& field : record.fields) {
    // Only values that are themselves strings are cut; objects and arrays pass whole.
    if (field.second.is_string() && field.second.get_ref<const std::string&>().size() > kMaxLoggedTextBytes) {
      field.second = CutForLog(field.second.get_ref<const std::string&>());
    }
  }
  sink_->Write(record);
}

std::string CutForLog(std::string_view text) {
  if (text.size() <= kMaxLoggedTextBytes) return std::string(text);
  // text[end] is the first byte to be dropped. If a two-byte character starts at 1023, byte 1024
  // is a continuation byte, so end moves back to 1023 and the character is left out whole. The
  // note about the length comes on top of the limit.
  size_t end = kMaxLoggedTextBytes;
  // Not inside a UTF-8 sequence: back off over continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "... (cut, " + std::to_string(text.size()) + " bytes)";
}

Field Err(const base::Error& error) { return {"error", error.message()}; }
Field Err(std::string_view error_text) { return {"error", std::string(error_text)}; }

std::string_view LevelAbbreviation(Level level) {
  switch (level) {
    case Level::kDebug: return "DBG";
    case Level::kInfo: return "INF";
    case Level::kWarn: return "WRN";
    case Level::kError: return "ERR";
    case Level::kFatal: return "FTL";
  }
  // Reached only by a value outside the enumerators.
  return "???";
}

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarn: return "warn";
    case Level::kError: return "error";
    case Level::kFatal: return "fatal";
  }
  return "";
}

std::string FormatConsoleLine(const Record& record) {
  std::string line = base::FormatRfc3339(record.time, base::TimeZone::kLocal);
  line += ' ';
  line += LevelAbbreviation(record.level);
  if (!record.message.empty()) {
    line += ' ';
    line += record.message;
  }
  // The pointers refer into record.fields, which outlives the loop.
  for (const Field* field : SortedFields(record.fields)) {
    line += ' ';
    line += field->first;
    line += '=';
    line += ConsoleValue(field->second);
  }
  return line;
}

// Put together by hand to fix the member order; fields keep the order they were added in. Without
// fields the result looks like {"level":"info","time":"...","message":"hi"}.
std::string FormatJsonLine(const Record& record) {
  std::string line = "{\"level\":\"";
  line += LevelName(record.level);
  line += '"';
  for (const Field& field : record.fields) {
    line += ',';
    line += JsonText(field.first);
    line += ':';
    line += JsonText(field.second);
  }
  line += ",\"time\":\"";
  line += base::FormatRfc3339(record.time, base::TimeZone::kLocal);
  line += "\",\"message\":";
  line += JsonText(record.message);
  line += '}';
  return line;
}

// kDebug is the lowest level, so this logger lets every level through.
Logger NewStderrJsonLogger() { return Logger(std::make_shared<JsonStderrSink>(), Level::kDebug); }

}  // namespace zorv::logging
