/*
 * Finds the log level of one line of backend output by its shape alone. LevelOfBackendLine tries
 * the JSON record, the console record and the plain note in turn, and each check answers only for
 * its own form, so a line that fits none gets the caller's fallback. No state is kept between
 * lines.
 */
#include "backend/backend_line.h"

#include <optional>

namespace zorv::backend {
namespace {

using shell_log::Level;

std::optional<Level> FromName(std::string_view name) {
  if (name == "debug" || name == "DBG") return Level::kDebug;
  if (name == "info" || name == "INF") return Level::kInfo;
  if (name == "warn" || name == "WRN") return Level::kWarn;
  // Fatal records share the error level; a name not listed here, in exactly this spelling, counts
  // as no level.
  if (name == "error" || name == "ERR" || name == "fatal" || name == "FTL") return Level::kError;
  return std::nullopt;
}

// {"level":"<name>", ... as the backend's JSON records begin.
std::optional<Level> JsonRecordLevel(std::string_view line) {
  constexpr std::string_view kStart = "{\"level\":\"";
  // The level must be the very first key, with no blanks around it; the rest of the line is not
  // parsed as JSON.
  if (!line.starts_with(kStart)) return std::nullopt;
  line.remove_prefix(kStart.size());
  const size_t end = line.find('"');
  return end == std::string_view::npos ? std::nullopt : FromName(line.substr(0, end));
}

// "<RFC 3339 time> DBG message ..." as the backend's console records read.
std::optional<Level> ConsoleRecordLevel(std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || space < 10 || line[0] < '0' || line[0] > '9') return std::nullopt;
  // The 'T' between date and time tells a record from a note: in "2024/01/02 10:20:30 text" the
  // first word is ten characters long and starts with a digit, but has no 'T'.
  if (line.substr(0, space).find('T') == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(space + 1);
  // The level must be a whole word: "INFO x" is refused because its fourth character is not a
  // blank, while a line that ends right after "INF" passes.
  if (rest.size() > 3 && rest[3] != ' ') return std::nullopt;
  return FromName(rest.substr(0, 3));
}

// "yyyy/mm/dd hh:mm:ss " as the backend's notes outside its records begin.
bool IsNote(std::string_view line) {
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  // The shape is 20 characters long, so a note needs at least one character after it.
  if (line.size() <= kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

}  // namespace

Level LevelOfBackendLine(std::string_view line, Level fallback) {
  if (auto level = JsonRecordLevel(line)) return *level;
  if (auto level = ConsoleRecordLevel(line)) return *level;
  if (IsNote(line)) return Level::kInfo;
  return fallback;
}

}  // namespace zorv::backend
