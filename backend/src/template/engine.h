// The template engine of the testing client: compiles texts with actions
// between "{{" and "}}" into executable templates that produce message
// subjects, headers and payloads.
//
//   auto engine = tmpl::NewTemplateEngine(env);
//   auto compiled = engine->Parse("payload", R"({"id": "{{ rand_uuid_v4() }}"})");
//   auto bytes = (*compiled)->Execute(vars, {});
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "template/evaluator.h"
#include "template/random_sources.h"
#include "template/value.h"

namespace zorv::tmpl {

class ExecutableTemplate {
 public:
  virtual ~ExecutableTemplate() = default;
  // Everything the template wrote, or the error that ended it (nothing of
  // what was written then). `context` is what the template reaches as ".".
  virtual base::Result<std::string> Execute(const VarMap& vars, const Value& context = {}) const = 0;
  // The text every execution gives whatever its arguments (a text without
  // actions), so that a caller can use it without executing; else nullptr.
  virtual const std::string* ConstantText() const { return nullptr; }
};

// A template of a text without actions: Execute returns the text, ignoring
// its arguments, and never fails.
std::shared_ptr<const ExecutableTemplate> NewNoopTemplate(std::string value);

class TemplateEngine : public std::enable_shared_from_this<TemplateEngine> {
 public:
  // Parses text anew (no cache). The name labels the template in messages
  // as "/name" (backslashes become slashes); a name whose last path element
  // is empty, "." or "/" is refused. Parse errors read
  // "template: /NAME:LINE: message".
  base::Result<std::shared_ptr<const ExecutableTemplate>> Parse(std::string_view name, std::string_view text) const;

  // The engine's functions by name, in the form templates call them.
  const FunctionMap& functions() const { return functions_; }

 private:
  friend std::shared_ptr<TemplateEngine> NewTemplateEngine(platform::Env& env);
  explicit TemplateEngine(platform::Env& env);

  std::unique_ptr<RandomSources> random_;
  FunctionMap functions_;
};

// An engine with the function table registered and its generators seeded
// from env's random bytes, which the cryptographic functions also draw.
std::shared_ptr<TemplateEngine> NewTemplateEngine(platform::Env& env);

// One map holding the entries of all the given maps, a later map's entry
// replacing an earlier one of the same name.
template <typename... Maps>
VarMap MergeVarMaps(const Maps&... maps) {
  VarMap merged;
  ((void)[&] {
    for (const auto& [name, value] : maps) merged.insert_or_assign(name, value);
  }(), ...);
  return merged;
}

}  // namespace zorv::tmpl
