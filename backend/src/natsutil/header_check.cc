/*
 * Refuses a header field that would not survive as one "Name: value" line, reporting the first
 * fault found, the name's before the value's.
 */
#include "natsutil/header_check.h"

#include <string>

#include "base/ascii.h"

namespace zorv::natsutil {
namespace {

// Why name is no header name, or nullptr.
const char* NameFault(std::string_view name) {
  if (name.empty()) return "its name is empty";
  for (unsigned char c : name) {
    if (c <= ' ' || c >= 0x7f) return "its name holds white space, a control character or a non-ASCII byte";
    // A colon would end the name early.
    if (c == ':') return "its name holds a colon";
  }
  return nullptr;
}

// Why value is no header value, or nullptr.
const char* ValueFault(std::string_view value) {
  // Read as unsigned, bytes from 0x80 up stay above the control range, so UTF-8 values pass. An
  // empty value passes as well.
  for (unsigned char c : value) {
    if ((c < ' ' && c != '\t') || c == 0x7f) return "its value holds a line break or a control character";
  }
  return nullptr;
}

}  // namespace

base::Status CheckHeaderField(std::string_view name, std::string_view value) {
  const char* fault = NameFault(name);
  if (fault == nullptr) fault = ValueFault(value);
  if (fault == nullptr) return base::Ok();
  return base::Error("Invalid Header " + base::Quote(name) + ": " + fault, base::ErrorKind::kInvalidArgument);
}

}  // namespace zorv::natsutil
