#include "fuzz_entry.h"

#include <string_view>

#include "template/engine.h"

namespace zorv::tmpl {

void RunFuzzInput(const uint8_t* data, size_t size) {
  static const auto engine = NewTemplateEngine();
  static const VarMap vars = {
      {"msg_count", Function([](std::span<const Value>) -> base::Result<Value> { return Value(int64_t{7}); })},
      {"msg_subject", Function([](std::span<const Value>) -> base::Result<Value> { return Value("orders.new"); })},
  };
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto compiled = engine->Parse("fuzz", text);
  if (!compiled.ok()) return;
  (void)(*compiled)->Execute(vars, Value());
}

}  // namespace zorv::tmpl
