// Recursive-descent parser from tokens to the syntax tree. It checks syntax
// only: names, argument counts and types are checked when the template runs.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "template/syntax_tree.h"

namespace zorv::tmpl {

struct ParseError {
  int line;
  std::string message;
};

// How deeply expressions and statements may nest; deeper templates are
// refused so that neither parsing nor running them can exhaust the stack.
inline constexpr int kMaxNesting = 128;

std::variant<SyntaxTree, ParseError> ParseTemplate(std::string_view text);

}  // namespace zorv::tmpl
