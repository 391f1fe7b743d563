/*
 * Both public checks run in two steps: first the characters of the name, through one shared helper
 * that also builds the error text, then the length, which is left to natsutil. The first step that
 * fails decides the error.
 */
#include "stream/subject_token_names.h"

#include <string>

#include "base/ascii.h"
#include "natsutil/control_line.h"

namespace zorv::stream {
namespace {

bool IsValidToken(std::string_view name) {
  if (name.empty()) return false;
  if (base::HasControlCharacter(name)) return false;
  for (char c : name) {
    switch (c) {
      case '>':
      case '*':
      case '.':
      case '/':
      case '\\':
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '\f':
      case '\v':
        return false;
      default:
        break;
    }
  }
  return true;
}

base::Status Check(std::string_view name, std::string_view what) {
  if (IsValidToken(name)) return base::Ok();
  return base::Error(base::Quote(name) + " is not a valid " + std::string(what) + " name");
}

}  // namespace

base::Status CheckStreamName(std::string_view name) {
  if (base::Status valid = Check(name, "stream"); !valid.ok()) return valid;
  return natsutil::CheckNameFits(natsutil::NameKind::kStream, name);
}

// Only the consumer name has its characters checked here. The stream name counts towards the
// length alone, so it has to pass CheckStreamName separately.
base::Status CheckConsumerName(std::string_view stream, std::string_view name) {
  if (base::Status valid = Check(name, "consumer"); !valid.ok()) return valid;
  return natsutil::CheckNamesFit({{natsutil::NameKind::kStream, stream}, {natsutil::NameKind::kConsumer, name}});
}

}  // namespace zorv::stream
