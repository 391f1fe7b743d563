// Parses and executes a template text in one step for the tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"
#include "template/engine.h"

namespace zorv::tmpl::template_test {

inline base::Result<std::string> RunTemplate(std::string_view text, const VarMap& vars = {}, const Value& context = {}) {
  auto engine = NewTemplateEngine(platform::Env::Default());
  auto compiled = engine->Parse("test", text);
  if (!compiled.ok()) return compiled.error();
  return (*compiled)->Execute(vars, context);
}

// The output, or "ERROR: " and the error text.
inline std::string Output(std::string_view text, const VarMap& vars = {}, const Value& context = {}) {
  auto result = RunTemplate(text, vars, context);
  return result.ok() ? *result : "ERROR: " + result.error().message();
}

}  // namespace zorv::tmpl::template_test
