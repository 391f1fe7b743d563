// The syntax tree a parsed template is made of: expressions and statements,
// each with the line it starts on.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "template/value.h"

namespace zorv::tmpl {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  enum class Kind {
    kLiteral,  // literal
    kName,     // name
    kContext,  // .
    kField,    // operands[0].name
    kIndex,    // operands[0][operands[1]]
    kSlice,    // operands[0][operands[1]:operands[2]] (a null bound is open)
    kCall,     // operands[0](operands[1...])
    kUnary,    // op operands[0]
    kBinary,   // operands[0] op operands[1]
    kTernary,  // operands[0] ? operands[1] : operands[2]
  };
  Kind kind;
  int line = 0;
  int height = 1;  // 1 for a leaf; the parser bounds it
  Value literal;
  std::string name;  // a name, a field or an operator
  std::vector<ExprPtr> operands;
};

struct Node;
using NodeList = std::vector<std::unique_ptr<Node>>;

struct BlockParam {
  std::string name;
  ExprPtr default_value;  // may be null
};

struct YieldArg {
  std::string name;  // empty for a positional argument
  ExprPtr value;
};

struct Node {
  enum class Kind {
    kText,     // text
    kOutput,   // {{ expr }}
    kDeclare,  // {{ name := expr }}
    kAssign,   // {{ name = expr }}
    kIf,       // if expr body [else else_body]; "else if" nests an kIf in else_body
    kRange,    // range [key[, value] :=] expr body [else else_body]
    kTry,      // try body [catch [name] else_body]
    kBlock,    // block name(params) body: defines the block and yields it in place
    kYield,    // yield name(args)
    kReturn,   // return [expr]
  };
  Kind kind;
  int line = 0;
  std::string text;
  std::string name;        // declared/assigned name, block name, catch name, range key
  std::string value_name;  // range element name
  ExprPtr expr;
  NodeList body;
  NodeList else_body;
  bool has_else = false;
  std::vector<BlockParam> params;
  std::vector<YieldArg> args;
};

// A parsed template: its nodes and the blocks it defines, by name.
struct SyntaxTree {
  NodeList nodes;
  std::map<std::string, const Node*, std::less<>> blocks;
};

}  // namespace zorv::tmpl
