/*
 * Turns a validator's list of context elements into a pointer, one escaped token per bracketed
 * element.
 */
#include "base/json_pointer.h"

namespace zorv::base {

std::string EscapeJsonPointerToken(const std::string& token) {
  std::string out;
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::string JsonPointerFromContext(const std::vector<std::string>& context) {
  std::string pointer;
  for (const auto& element : context) {
    // Elements without brackets, such as "<root>", add nothing, while "[a/b]" adds "/a~1b".
    if (element.size() >= 2 && element.front() == '[' && element.back() == ']') {
      pointer += "/" + EscapeJsonPointerToken(element.substr(1, element.size() - 2));
    }
  }
  return pointer;
}

}  // namespace zorv::base
