/*
 * Parses version text and orders the results by the precedence rules of semantic versioning.
 * Parsing cuts the text from the outside in, first the build part, then the prerelease, then three
 * numbers, and gives nothing if a piece is malformed. Comparing returns -1, 0 or 1 and looks at
 * prerelease parts only when all three numbers are equal.
 */
#include "updater/version.h"

#include <charconv>

namespace zorv::updater {

namespace {

bool ParseNumber(std::string_view text, unsigned long long* out) {
  // A lone "0" is valid but "01" is not. The end check below refuses trailing characters as in
  // "1a", and a number too large for the type fails as well.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool IsNumeric(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    // Empty pieces are kept, so "1..2" gives three parts and empty text gives one; the parser
    // relies on this to notice stray separators.
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::optional<Version> Version::Parse(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  // The build part goes first because it may contain dashes: in "1.0.0+a-b" the dash must not
  // start a prerelease.
  if (size_t plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  Version version;
  // Only the first dash separates, so "1.2.3-rc-x.1" yields the parts "rc-x" and "1".
  if (size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : Split(text.substr(dash + 1), '.')) {
      if (part.empty()) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = Split(text, '.');
  if (core.size() != 3 || !ParseNumber(core[0], &version.major) ||
      !ParseNumber(core[1], &version.minor) || !ParseNumber(core[2], &version.patch)) {
    return std::nullopt;
  }
  return version;
}

int Compare(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A version without a prerelease ranks above the same numbers with one: 1.0.0 is newer than
  // 1.0.0-rc.
  if (a.prerelease.empty() != b.prerelease.empty()) return a.prerelease.empty() ? 1 : -1;
  for (size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const auto &x = a.prerelease[i], &y = b.prerelease[i];
    if (x == y) continue;
    bool x_num = IsNumeric(x), y_num = IsNumeric(y);
    if (x_num && y_num) {
      // Comparing lengths first orders digits by value without converting them, so long numbers
      // cannot overflow: "9" comes before "10", though plain text order says otherwise.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      return x < y ? -1 : 1;
    }
    // A numeric part ranks below one with letters.
    if (x_num != y_num) return x_num ? -1 : 1;
    return x < y ? -1 : 1;
  }
  // With all shared parts equal, the longer list is newer: "rc" comes before "rc.1".
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace zorv::updater
