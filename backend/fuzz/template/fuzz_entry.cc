#include "fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "natsutil/subject_check.h"
#include "platform/env.h"
#include "template/engine.h"

namespace zorv::tmpl {
namespace {

// A second, plain reading of what a subject may be: dot-separated tokens,
// none empty or a lone wildcard, and no byte that is white space or a
// control character.
bool PlainlyPublishable(std::string_view subject) {
  if (subject.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = subject.find('.', start);
    const std::string_view token = subject.substr(start, dot == std::string_view::npos ? subject.size() - start
                                                                                       : dot - start);
    if (token.empty() || token == "*" || token == ">") return false;
    for (unsigned char c : token) {
      if (c <= 0x20 || c == 0x7f) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Every output may become a subject: the check before sending must agree
// with the plain reading.
void CheckAsSubject(std::string_view output) {
  const bool accepted = natsutil::CheckPublishSubject(output).ok();
  // An empty reply subject is no reply subject at all.
  const bool reply_accepted = natsutil::CheckReplySubject(output).ok();
  if (accepted != PlainlyPublishable(output) || reply_accepted != (output.empty() || accepted)) {
    std::fprintf(stderr, "subject check disagrees (accepted %d) on %zu bytes\n", accepted, output.size());
    std::abort();
  }
}

}  // namespace

void RunFuzzInput(const uint8_t* data, size_t size) {
  static const auto engine = NewTemplateEngine(platform::Env::Default());
  static const VarMap vars = {
      {"msg_count", Function([](std::span<const Value>) -> base::Result<Value> { return Value(int64_t{7}); })},
      {"msg_subject", Function([](std::span<const Value>) -> base::Result<Value> { return Value("orders.new"); })},
  };
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto compiled = engine->Parse("fuzz", text);
  if (!compiled.ok()) return;
  auto output = (*compiled)->Execute(vars, Value());
  if (output.ok()) CheckAsSubject(*output);
}

}  // namespace zorv::tmpl
