/*
 * Orders log fields and turns their values into text, leaving a string bare only when it is not
 * empty and holds no space, control character, quote, backslash or equals sign.
 */
#include "logging/format.h"

#include <algorithm>

namespace zorv::logging {
namespace {

bool NeedsQuotes(std::string_view text) {
  if (text.empty()) return true;
  // Unsigned, because bytes of multi-byte UTF-8 characters could otherwise be negative and count
  // as control characters.
  for (unsigned char c : text) {
    if (c <= ' ' || c == 0x7f || c == '"' || c == '\\' || c == '=') return true;
  }
  return false;
}

}  // namespace

// The pointers refer into fields, which has to outlive the result and stay unchanged.
std::vector<const Field*> SortedFields(const Fields& fields) {
  std::vector<const Field*> sorted;
  sorted.reserve(fields.size());
  for (const Field& field : fields) sorted.push_back(&field);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Field* a, const Field* b) {
    bool a_error = a->first == "error";
    bool b_error = b->first == "error";
    if (a_error != b_error) return a_error;
    return a->first < b->first;
  });
  return sorted;
}

std::string ConsoleValue(const nlohmann::json& value) {
  if (!value.is_string()) return JsonText(value);
  const std::string& text = value.get_ref<const std::string&>();
  if (!NeedsQuotes(text)) return text;
  return JsonText(value);
}

std::string JsonText(const nlohmann::json& value) {
  // With replace, invalid UTF-8 becomes U+FFFD; the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zorv::logging
