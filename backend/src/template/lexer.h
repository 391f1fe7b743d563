// Splits a template text into tokens: text runs outside actions and the
// tokens of each action between "{{" and "}}". Comments ("{*" ... "*}")
// produce nothing; trim markers ("{{- " and " -}}") cut the white space of
// the neighbouring text runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace zorv::tmpl {

enum class TokenKind {
  kText,        // text outside actions
  kOpen,        // {{
  kClose,       // }}
  kName,        // identifier or reserved word
  kField,       // .name
  kDot,         // . alone
  kNumber,      // numeric literal (text holds the digits)
  kString,      // "..." (text holds the decoded value)
  kRawString,   // `...`
  kChar,        // '.' (text holds the decoded character)
  kOperator,    // punctuation: ( ) [ ] , : ? | := = == != < <= > >= + - * / % ! && ||
  kEnd,         // end of input
};

struct Token {
  TokenKind kind;
  std::string text;
  int line;
};

// A lexing error carries the line it was found on.
struct LexError {
  int line;
  std::string message;
};

// Tokens of the whole text, ending with kEnd, or the first error.
std::variant<std::vector<Token>, LexError> Lex(std::string_view text);

}  // namespace zorv::tmpl
