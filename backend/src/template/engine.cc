/*
 * Turns template text into objects that can be executed repeatedly against different variables.
 * Building an engine wraps each row of the function table in a callable that checks its argument
 * count and hands the row's body the engine's random sources. Parsing then yields a template
 * holding its own syntax tree and a shared reference to the engine, and executing it passes both
 * to the evaluator. Templates from one engine therefore draw on the same random state.
 */
#include "template/engine.h"

#include <algorithm>

#include "template/function_table.h"
#include "template/parser.h"

namespace zorv::tmpl {

namespace {

class NoopTemplate : public ExecutableTemplate {
 public:
  explicit NoopTemplate(std::string value) : value_(std::move(value)) {}
  base::Result<std::string> Execute(const VarMap&, const Value&) const override { return value_; }
  const std::string* ConstantText() const override { return &value_; }

 private:
  std::string value_;
};

class CompiledTemplate : public ExecutableTemplate {
 public:
  CompiledTemplate(std::shared_ptr<const TemplateEngine> engine, std::string label, SyntaxTree tree)
      : engine_(std::move(engine)), label_(std::move(label)), tree_(std::move(tree)) {}

  base::Result<std::string> Execute(const VarMap& vars, const Value& context) const override {
    return Evaluate(ExecutionInput{tree_, label_, vars, engine_->functions(), context});
  }

 private:
  std::shared_ptr<const TemplateEngine> engine_;  // keeps the functions alive
  std::string label_;
  SyntaxTree tree_;
};

// "/name" with slashes for backslashes; nothing when the last path element
// is empty, "." or "/".
std::optional<std::string> Label(std::string_view name) {
  // Slashes are unified before the last element is cut off, so "a\b" becomes "/a/b" with last
  // element "b", while "mail/" and an empty name leave nothing after the final slash and are
  // refused.
  std::string label(name);
  std::replace(label.begin(), label.end(), '\\', '/');
  if (label.empty() || label.front() != '/') label.insert(label.begin(), '/');
  std::string_view last = std::string_view(label).substr(label.rfind('/') + 1);
  if (last.empty() || last == ".") return std::nullopt;
  return label;
}

}  // namespace

std::shared_ptr<const ExecutableTemplate> NewNoopTemplate(std::string value) {
  return std::make_shared<NoopTemplate>(std::move(value));
}

TemplateEngine::TemplateEngine(platform::Env& env) : random_(std::make_unique<RandomSources>(env)) {
  // The wrappers below hold this bare pointer, so they are valid only while the engine lives; a
  // copy of the function map does not extend that.
  RandomSources* random = random_.get();
  for (const FunctionRow& row : FunctionTable()) {
    functions_.emplace(std::string(row.name), Function([row, random](std::span<const Value> args) -> base::Result<Value> {
                         // Both bounds are inclusive, and a body runs only once they hold.
                         if (args.size() < row.min_args || args.size() > row.max_args) {
                           return WrongArgumentCount(row.name);
                         }
                         return row.body(FunctionCall{row.name, args, *random});
                       }));
  }
}

std::shared_ptr<TemplateEngine> NewTemplateEngine(platform::Env& env) {
  // The constructor is private, which rules out make_shared here.
  return std::shared_ptr<TemplateEngine>(new TemplateEngine(env));
}

base::Result<std::shared_ptr<const ExecutableTemplate>> TemplateEngine::Parse(std::string_view name,
                                                                              std::string_view text) const {
  std::optional<std::string> label = Label(name);
  if (!label) return base::Error("template path has no base name");
  auto parsed = ParseTemplate(text);
  if (auto* error = std::get_if<ParseError>(&parsed)) {
    return base::Error("template: " + *label + ":" + std::to_string(error->line) + ": " + error->message);
  }
  // shared_from_this needs an engine already owned by a shared_ptr, as NewTemplateEngine returns
  // it; otherwise it throws.
  return std::shared_ptr<const ExecutableTemplate>(
      std::make_shared<CompiledTemplate>(shared_from_this(), std::move(*label), std::move(std::get<SyntaxTree>(parsed))));
}

}  // namespace zorv::tmpl
