/*
 * Decides whether a message may be sent on a subject and explains a refusal. Both public checks go
 * through Check, which turns the reason found by LiteralSubjectFault into a kInvalidArgument
 * error; the reply check first lets an empty subject pass.
 */
#include "natsutil/subject_check.h"

#include <string>

#include "base/ascii.h"

namespace zorv::natsutil {
namespace {

// Why subject is no literal subject, or nullptr.
const char* LiteralSubjectFault(std::string_view subject) {
  if (subject.empty()) return "it is empty";
  // Read as unsigned, so bytes from 0x80 up, such as UTF-8 letters, are not taken for control
  // characters.
  for (unsigned char c : subject) {
    if (c <= ' ' || c == 0x7f) return "it holds white space or a control character";
  }
  size_t start = 0;
  while (true) {
    const size_t dot = subject.find('.', start);
    const std::string_view token = subject.substr(start, dot == std::string_view::npos ? std::string_view::npos
                                                                                        : dot - start);
    // A leading, trailing or doubled dot ends up here: "a." has the tokens "a" and "".
    if (token.empty()) return "it holds an empty token";
    // Wildcards count only as whole tokens, so "a*" passes.
    if (token == "*" || token == ">") return "a wildcard cannot be published to";
    if (dot == std::string_view::npos) return nullptr;
    start = dot + 1;
  }
}

base::Status Check(std::string_view what, std::string_view subject) {
  const char* fault = LiteralSubjectFault(subject);
  if (fault == nullptr) return base::Ok();
  return base::Error(std::string(what) + " " + base::Quote(subject) + ": " + fault,
                     base::ErrorKind::kInvalidArgument);
}

}  // namespace

base::Status CheckPublishSubject(std::string_view subject) { return Check("Invalid Subject", subject); }

base::Status CheckReplySubject(std::string_view subject) {
  if (subject.empty()) return base::Ok();
  return Check("Invalid Reply Subject", subject);
}

}  // namespace zorv::natsutil
