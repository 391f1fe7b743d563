/*
 * Makes random UUID texts with libuuid and checks the shape of given ones. The length picks the
 * form to check against; the version and variant digits are not examined.
 */
#include "activity/uuid_text.h"

#include <uuid/uuid.h>

#include <cctype>

#include "base/ascii.h"

namespace zorv::activity {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool IsHyphenated(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool hyphen_position = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_position ? text[i] != '-' : !IsHex(text[i])) return false;
  }
  return true;
}

}  // namespace

std::string NewUuidV4() {
  uuid_t raw;
  uuid_generate_random(raw);
  // 36 characters and the terminating NUL that uuid_unparse_lower writes.
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

bool IsUuidText(std::string_view text) {
  constexpr std::string_view kUrnPrefix = "urn:uuid:";
  switch (text.size()) {
    case 36:
      return IsHyphenated(text);
    case 38:
      return IsHyphenated(text.substr(1, 36));
    // 9 characters of prefix and 36 of UUID, so both substr calls below stay within the text.
    case 45:
      return base::EqualsIgnoreCase(text.substr(0, kUrnPrefix.size()), kUrnPrefix) &&
             IsHyphenated(text.substr(kUrnPrefix.size()));
    case 32:
      for (char c : text) {
        if (!IsHex(c)) return false;
      }
      return true;
    default:
      return false;
  }
}

}  // namespace zorv::activity
