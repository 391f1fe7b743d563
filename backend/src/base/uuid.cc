/*
 * Makes UUID texts with libuuid and checks given ones by their characters alone, without looking
 * at version or variant bits.
 */
#include "base/uuid.h"

#include <uuid/uuid.h>

#include <algorithm>

#include "base/ascii.h"

namespace zorv::base {
namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string NewUuidV4() {
  uuid_t raw;
  uuid_generate_random(raw);
  // 36 characters and the terminating zero that the library writes.
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

bool IsHyphenatedUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_position = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_position ? text[i] != '-' : !IsHex(text[i])) return false;
  }
  return true;
}

bool IsUuidText(std::string_view text) {
  constexpr std::string_view kUrnPrefix = "urn:uuid:";
  // The length picks the form, so the substr calls below stay in range: 45 is the nine-character
  // prefix plus 36.
  switch (text.size()) {
    case 36:
      return IsHyphenatedUuid(text);
    case 38:
      return IsHyphenatedUuid(text.substr(1, 36));
    case 45:
      return StartsWithIgnoreCase(text, kUrnPrefix) && IsHyphenatedUuid(text.substr(kUrnPrefix.size()));
    case 32:
      return std::all_of(text.begin(), text.end(), IsHex);
    default:
      return false;
  }
}

}  // namespace zorv::base
