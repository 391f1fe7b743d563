// Runs a syntax tree: the tree-walking evaluator of the language.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "template/syntax_tree.h"
#include "template/value.h"

namespace zorv::tmpl {

using FunctionMap = std::unordered_map<std::string, Value>;

struct ExecutionInput {
  const SyntaxTree& tree;
  std::string_view label;       // "/name", as messages show the template
  const VarMap& vars;
  const FunctionMap& globals;   // the engine's function table
  const Value& context;         // "."
};

// Everything the template wrote, or the error that ended it.
base::Result<std::string> Evaluate(const ExecutionInput& input);

}  // namespace zorv::tmpl
