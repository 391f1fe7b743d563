// The evaluator walks the syntax tree once per execution.
//
// Semantics the language leaves open, fixed here once (tested in
// tests/template/operators_test.cc and language_test.cc):
// - Truth: nil, false, numeric zero, the empty text, the empty list and the
//   empty map are false; every other value is true.
// - Arithmetic (+ - * / %): the left operand's kind decides the result's
//   kind. An integer left operand truncates a floating-point right operand
//   toward zero (saturating at the integer bounds, NaN as 0); a
//   floating-point left operand widens an integer right operand. Integers
//   wrap around on overflow. A text left operand joins the printed right
//   operand with +, and has no other operator. Division and remainder by
//   zero are errors for integers and floating-point values alike; % of
//   floating-point values is the remainder of truncated division.
// - Equality (== !=): numbers of any kind compare by value; other values are
//   equal when they have the same kind and content; different kinds are
//   simply unequal.
// - Order (< <= > >=): numbers by value, texts byte by byte; anything else
//   is an error.
// - && and || give booleans and skip the right operand when the left one
//   decides.
// - Names are looked up in the variables the template declared (innermost
//   scope first), then in the variables given to the execution, then among
//   the engine's functions, then among the built-in functions. An unknown
//   name is an error when it is evaluated.
// - `if`, `range` and `try` bodies and each range step get a scope of their
//   own; `x := v` declares x in the current scope (replacing an x declared
//   there before), `x = v` changes the innermost declared x and is an error
//   when there is none.
// - A function value is only ever called: writing one without an argument
//   list is an error, so that `{{ msg_count }}` does not pass unnoticed.
// - A map field or index that is missing gives nil; a list or text index out
//   of range is an error. Indexing a text gives the byte as an integer and
//   slicing it counts bytes.
// - `range` over a list gives positions and elements, over a map its keys in
//   sorted order and values, over a number n the integers 0 to n-1 (at most
//   kMaxCount); over nil, an empty list or map or n <= 0 it runs `else`.
//   Any other value is an error.
// - `try` discards what its body wrote when the body fails and runs `catch`
//   with the error (a value that prints its message) bound to the catch
//   name. Errors of the execution limits are not caught.
// - `block name(params)` defines a block and writes it in place with its
//   parameters' defaults (nil without one); `yield name(args)` writes it
//   with positional or `name=value` arguments. A block sees its parameters,
//   the execution's variables and the functions, not the caller's declared
//   variables; "." stays the caller's.
// - `return` ends the whole execution; a value given to it is written
//   first, like an action's value. What was written so far is the result.
// - `include`, `import` and `extends` are refused by the parser: the engine
//   holds no other templates. `exec` fails and `includeIfExists` gives nil.
// - Errors raised by a function keep their own text; errors of the language
//   read "template: /NAME:LINE: failure".
#include "template/evaluator.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "template/builtins.h"
#include "template/limits.h"
#include "template/operators.h"
#include "template/printing.h"

namespace zorv::tmpl {

namespace {

using Kind = Value::Kind;
using Scope = std::vector<std::pair<std::string, Value>>;

// The element count of a list or the byte count of a text; nothing for
// values that cannot be indexed or sliced.
std::optional<int64_t> IndexableSize(const Value& value) {
  if (value.is(Kind::kList)) return static_cast<int64_t>(value.AsList().size());
  if (value.is(Kind::kText)) return static_cast<int64_t>(value.AsText().size());
  return std::nullopt;
}

class Execution {
 public:
  explicit Execution(const ExecutionInput& input) : input_(input), context_(input.context) {}

  base::Result<std::string> Run() {
    scopes_.emplace_back();
    if (base::Status status = ExecNodes(input_.tree.nodes); !status.ok()) return status.error();
    return std::move(out_);
  }

 private:
  // Error helpers.
  base::Error Fail(int line, const std::string& message, base::ErrorKind kind = base::ErrorKind::kInternal) const {
    return base::Error("template: " + std::string(input_.label) + ":" + std::to_string(line) + ": " + message,
                       kind);
  }
  base::Error Limit(int line, const std::string& message) const { return Fail(line, message, kLimitErrorKind); }

  // Scopes.
  Value* FindDeclared(std::string_view name) {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      for (auto& [declared, value] : *scope) {
        if (declared == name) return &value;
      }
    }
    return nullptr;
  }
  void Declare(const std::string& name, Value value) {
    for (auto& [declared, existing] : scopes_.back()) {
      if (declared == name) {
        existing = std::move(value);
        return;
      }
    }
    scopes_.back().emplace_back(name, std::move(value));
  }
  const Value* Lookup(const std::string& name) {
    if (Value* declared = FindDeclared(name)) return declared;
    if (auto found = input_.vars.find(name); found != input_.vars.end()) return &found->second;
    if (auto found = input_.globals.find(name); found != input_.globals.end()) return &found->second;
    const FunctionMap& builtins = BuiltinFunctions();
    if (auto found = builtins.find(name); found != builtins.end()) return &found->second;
    return nullptr;
  }

  // A scope that ends with the C++ scope that made it.
  class ScopeGuard {
   public:
    explicit ScopeGuard(Execution& execution) : execution_(execution) { execution_.scopes_.emplace_back(); }
    ~ScopeGuard() { execution_.scopes_.pop_back(); }

   private:
    Execution& execution_;
  };

  // Statements.
  base::Status ExecNodes(const NodeList& nodes) {
    if (++depth_ > kMaxRunDepth) {
      --depth_;
      return Limit(nodes.empty() ? 0 : nodes.front()->line, "template nested too deeply at run time");
    }
    base::Status status;
    for (const auto& node : nodes) {
      if (++statements_ > kMaxStatements) {
        status = Limit(node->line, "more than " + std::to_string(kMaxStatements) + " statements run in one execution");
        break;
      }
      status = ExecNode(*node);
      if (!status.ok() || returning_) break;
    }
    --depth_;
    return status;
  }

  base::Status ExecNode(const Node& node) {
    switch (node.kind) {
      case Node::Kind::kText: return Write(node.line, node.text);
      case Node::Kind::kOutput: return ExecOutput(node);
      case Node::Kind::kDeclare:
      case Node::Kind::kAssign: return ExecBinding(node);
      case Node::Kind::kIf: return ExecIf(node);
      case Node::Kind::kRange: return ExecRange(node);
      case Node::Kind::kTry: return ExecTry(node);
      case Node::Kind::kBlock: return ExecBlock(node, node.line, {});
      case Node::Kind::kYield: return ExecYield(node);
      case Node::Kind::kReturn: return ExecReturn(node);
    }
    return base::Ok();
  }

  base::Status Write(int line, std::string_view text) {
    if (out_.size() + text.size() > kMaxOutputBytes) {
      return Limit(line, "output longer than the limit of " + std::to_string(kMaxOutputBytes) + " bytes");
    }
    out_ += text;
    return base::Ok();
  }

  base::Status WriteValue(int line, const Value& value) {
    if (value.IsNil()) return base::Ok();
    if (value.is(Kind::kRendered)) return Write(line, value.AsRendered().text);
    if (value.is(Kind::kFunction)) return Fail(line, "a function is written without calling it: add ()");
    std::string escaped;
    AppendEscaped(Printed(value), escaped);
    return Write(line, escaped);
  }

  base::Status ExecOutput(const Node& node) {
    auto value = Eval(*node.expr);
    if (!value.ok()) return value.error();
    return WriteValue(node.line, *value);
  }

  base::Status ExecBinding(const Node& node) {
    auto value = Eval(*node.expr);
    if (!value.ok()) return value.error();
    if (node.kind == Node::Kind::kDeclare) {
      Declare(node.name, std::move(*value));
      return base::Ok();
    }
    Value* target = FindDeclared(node.name);
    if (target == nullptr) return Fail(node.line, "variable " + node.name + " is assigned before it is declared with :=");
    *target = std::move(*value);
    return base::Ok();
  }

  base::Status ExecIf(const Node& node) {
    auto condition = Eval(*node.expr);
    if (!condition.ok()) return condition.error();
    ScopeGuard scope(*this);
    return ExecNodes(IsTruthy(*condition) ? node.body : node.else_body);
  }

  base::Status ExecTry(const Node& node) {
    size_t mark = out_.size();
    base::Status status;
    {
      ScopeGuard scope(*this);
      status = ExecNodes(node.body);
    }
    if (status.ok() || status.error().Is(kLimitErrorKind)) return status;
    out_.resize(mark);
    returning_ = false;
    ScopeGuard scope(*this);
    if (!node.name.empty()) Declare(node.name, ErrorValue{status.error().message()});
    return ExecNodes(node.else_body);
  }

  base::Status ExecReturn(const Node& node) {
    if (node.expr) {
      auto value = Eval(*node.expr);
      if (!value.ok()) return value.error();
      if (base::Status status = WriteValue(node.line, *value); !status.ok()) return status;
    }
    returning_ = true;
    return base::Ok();
  }

  // Range.
  base::Status Step(const Node& node, Value key, Value element) {
    if (++iterations_ > kMaxIterations) {
      return Limit(node.line, "more than " + std::to_string(kMaxIterations) + " range steps in one execution");
    }
    ScopeGuard scope(*this);
    Value saved_context = context_;
    if (!node.value_name.empty()) {
      Declare(node.name, std::move(key));
      Declare(node.value_name, std::move(element));
    } else {
      if (!node.name.empty()) Declare(node.name, std::move(key));
      context_ = std::move(element);
    }
    base::Status status = ExecNodes(node.body);
    context_ = std::move(saved_context);
    return status;
  }

  base::Status ExecRange(const Node& node) {
    auto over = Eval(*node.expr);
    if (!over.ok()) return over.error();
    const Value& value = *over;
    bool empty = true;
    base::Status status;
    if (value.is(Kind::kList)) {
      const List& list = value.AsList();
      empty = list.empty();
      for (size_t i = 0; i < list.size() && status.ok() && !returning_; ++i) {
        status = Step(node, Value(static_cast<int64_t>(i)), list[i]);
      }
    } else if (value.is(Kind::kMap)) {
      const Map& map = value.AsMap();
      empty = map.empty();
      for (auto entry = map.begin(); entry != map.end() && status.ok() && !returning_; ++entry) {
        status = Step(node, Value(entry->first), entry->second);
      }
    } else if (value.IsNumber()) {
      auto count = ToInteger(value);
      if (!count) return Fail(node.line, "cannot range over NaN");
      if (*count > kMaxCount) {
        return Limit(node.line, "range over " + std::to_string(*count) + " is beyond the limit of " + std::to_string(kMaxCount));
      }
      empty = *count <= 0;
      for (int64_t i = 0; i < *count && status.ok() && !returning_; ++i) status = Step(node, Value(i), Value(i));
    } else if (!value.IsNil()) {
      return Fail(node.line, "cannot range over a " + std::string(KindName(value.kind())));
    }
    if (!status.ok() || returning_ || !empty || !node.has_else) return status;
    ScopeGuard scope(*this);
    return ExecNodes(node.else_body);
  }

  // Blocks.
  base::Status ExecBlock(const Node& block, int line, std::vector<std::pair<std::string, Value>> bound) {
    if (yield_depth_ >= kMaxYieldDepth) {
      return Limit(line, "blocks yielded more than " + std::to_string(kMaxYieldDepth) + " deep");
    }
    std::vector<Scope> block_scopes(1);
    for (const BlockParam& param : block.params) {
      auto given = std::find_if(bound.begin(), bound.end(), [&](const auto& arg) { return arg.first == param.name; });
      if (given != bound.end()) {
        block_scopes[0].emplace_back(param.name, std::move(given->second));
      } else if (param.default_value) {
        auto value = Eval(*param.default_value);
        if (!value.ok()) return value.error();
        block_scopes[0].emplace_back(param.name, std::move(*value));
      } else {
        block_scopes[0].emplace_back(param.name, Value());
      }
    }
    std::swap(scopes_, block_scopes);
    ++yield_depth_;
    base::Status status = ExecNodes(block.body);
    --yield_depth_;
    std::swap(scopes_, block_scopes);
    return status;
  }

  base::Status ExecYield(const Node& node) {
    auto found = input_.tree.blocks.find(node.name);
    if (found == input_.tree.blocks.end()) return Fail(node.line, "block " + node.name + " is not defined");
    const Node& block = *found->second;
    std::vector<std::pair<std::string, Value>> bound;
    size_t position = 0;
    for (const YieldArg& arg : node.args) {
      std::string name = arg.name;
      if (name.empty()) {
        if (position >= block.params.size()) return Fail(node.line, "too many arguments for block " + node.name);
        name = block.params[position++].name;
      } else if (std::none_of(block.params.begin(), block.params.end(), [&](const BlockParam& p) { return p.name == name; })) {
        return Fail(node.line, "block " + node.name + " has no parameter " + name);
      }
      auto value = Eval(*arg.value);
      if (!value.ok()) return value.error();
      bound.emplace_back(std::move(name), std::move(*value));
    }
    return ExecBlock(block, node.line, std::move(bound));
  }

  // Expressions.
  base::Result<Value> Eval(const Expr& expr) {
    switch (expr.kind) {
      case Expr::Kind::kLiteral: return expr.literal;
      case Expr::Kind::kContext: return context_;
      case Expr::Kind::kName: return EvalName(expr);
      case Expr::Kind::kField: return EvalField(expr);
      case Expr::Kind::kIndex: return EvalIndex(expr);
      case Expr::Kind::kSlice: return EvalSlice(expr);
      case Expr::Kind::kCall: return EvalCall(expr);
      case Expr::Kind::kUnary: return EvalUnary(expr);
      case Expr::Kind::kBinary: return EvalBinary(expr);
      case Expr::Kind::kTernary: {
        auto condition = Eval(*expr.operands[0]);
        if (!condition.ok()) return condition;
        return Eval(*expr.operands[IsTruthy(*condition) ? 1 : 2]);
      }
    }
    return Value();
  }

  base::Result<Value> EvalName(const Expr& expr) {
    if (const Value* value = Lookup(expr.name)) return *value;
    if (IsSpecialForm(expr.name)) return Fail(expr.line, expr.name + " must be called with ()");
    return Fail(expr.line, "undefined name \"" + expr.name + "\"");
  }

  base::Result<Value> EvalField(const Expr& expr) {
    auto object = Eval(*expr.operands[0]);
    if (!object.ok()) return object;
    if (!object->is(Kind::kMap)) {
      return Fail(expr.line, "cannot read field " + expr.name + " of a " + std::string(KindName(object->kind())));
    }
    const Map& map = object->AsMap();
    auto found = map.find(expr.name);
    return found == map.end() ? Value() : found->second;
  }

  base::Result<Value> EvalIndex(const Expr& expr) {
    auto object = Eval(*expr.operands[0]);
    if (!object.ok()) return object;
    auto index = Eval(*expr.operands[1]);
    if (!index.ok()) return index;
    if (object->is(Kind::kMap)) {
      if (!index->is(Kind::kText)) return Fail(expr.line, "map index must be a text, not a " + std::string(KindName(index->kind())));
      const Map& map = object->AsMap();
      auto found = map.find(index->AsText());
      return found == map.end() ? Value() : found->second;
    }
    auto position = ToInteger(*index);
    if (!position) return Fail(expr.line, "index must be a number, not a " + std::string(KindName(index->kind())));
    const std::optional<int64_t> size = IndexableSize(*object);
    if (!size) return Fail(expr.line, "cannot index a " + std::string(KindName(object->kind())));
    if (*position < 0 || *position >= *size) return Fail(expr.line, "index " + std::to_string(*position) + " out of range");
    if (object->is(Kind::kList)) return object->AsList()[*position];
    return Value(static_cast<int64_t>(static_cast<unsigned char>(object->AsText()[*position])));
  }

  base::Result<std::optional<int64_t>> SliceBound(const ExprPtr& bound) {
    if (!bound) return std::optional<int64_t>();
    auto value = Eval(*bound);
    if (!value.ok()) return value.error();
    auto position = ToInteger(*value);
    if (!position) return Fail(bound->line, "slice bound must be a number, not a " + std::string(KindName(value->kind())));
    return position;
  }

  base::Result<Value> EvalSlice(const Expr& expr) {
    auto object = Eval(*expr.operands[0]);
    if (!object.ok()) return object;
    auto low = SliceBound(expr.operands[1]);
    if (!low.ok()) return low.error();
    auto high = SliceBound(expr.operands[2]);
    if (!high.ok()) return high.error();
    const std::optional<int64_t> size = IndexableSize(*object);
    if (!size) return Fail(expr.line, "cannot slice a " + std::string(KindName(object->kind())));
    int64_t from = low->value_or(0);
    int64_t to = high->value_or(*size);
    if (from < 0 || to > *size || from > to) {
      return Fail(expr.line, "slice bounds [" + std::to_string(from) + ":" + std::to_string(to) + "] out of range");
    }
    if (base::Status status = Charge(expr.line, static_cast<uint64_t>(to - from)); !status.ok()) return status.error();
    if (object->is(Kind::kText)) return Value(object->AsText().substr(from, to - from));
    const List& list = object->AsList();
    return Value(List(list.begin() + from, list.begin() + to));
  }

  base::Result<Value> EvalUnary(const Expr& expr) {
    auto operand = Eval(*expr.operands[0]);
    if (!operand.ok()) return operand;
    auto result = ApplyUnary(expr.name, *operand);
    if (!result.ok()) return Fail(expr.line, result.error().message());
    return result;
  }

  base::Result<Value> EvalBinary(const Expr& expr) {
    auto left = Eval(*expr.operands[0]);
    if (!left.ok()) return left;
    if (expr.name == "&&" || expr.name == "||") {
      bool truth = IsTruthy(*left);
      if ((expr.name == "&&") != truth) return Value(truth);
      auto right = Eval(*expr.operands[1]);
      if (!right.ok()) return right;
      return Value(IsTruthy(*right));
    }
    auto right = Eval(*expr.operands[1]);
    if (!right.ok()) return right;
    if (IsCompound(*left) || IsCompound(*right)) {
      if (base::Status status = Charge(expr.line, left->weight() + right->weight()); !status.ok()) return status.error();
    }
    auto result = ApplyBinary(expr.name, *left, *right);
    if (!result.ok()) return Fail(expr.line, result.error().message(), result.error().kind());
    if (result->is(Kind::kText)) return CheckResult(expr, std::move(result));
    return result;
  }

  bool IsSpecialForm(const std::string& name) { return name == "isset" || name == "dump"; }

  bool CallsSpecialForm(const Expr& callee) {
    return callee.kind == Expr::Kind::kName && IsSpecialForm(callee.name) && Lookup(callee.name) == nullptr;
  }

  base::Result<Value> EvalCall(const Expr& expr) {
    const Expr& callee = *expr.operands[0];
    if (CallsSpecialForm(callee)) return callee.name == "isset" ? EvalIsset(expr) : CheckResult(expr, Value(Dump()));
    auto function = Eval(callee);
    if (!function.ok()) return function;
    if (!function->is(Kind::kFunction)) {
      return Fail(expr.line, "cannot call a " + std::string(KindName(function->kind())) + ": it is not a function");
    }
    std::vector<Value> args;
    args.reserve(expr.operands.size() - 1);
    for (size_t i = 1; i < expr.operands.size(); ++i) {
      auto arg = Eval(*expr.operands[i]);
      if (!arg.ok()) return arg;
      args.push_back(std::move(*arg));
    }
    uint64_t weight = 0;
    for (const Value& arg : args) weight += arg.weight();
    if (base::Status status = Charge(expr.line, weight); !status.ok()) return status.error();
    return CheckResult(expr, function->AsFunction()(args));
  }

  // Values that would make printing, comparing or freeing them costly are
  // refused where a function makes them.
  base::Result<Value> CheckResult(const Expr& expr, base::Result<Value> result) {
    if (!result.ok()) return result;
    if (result->depth() > kMaxValueDepth) {
      return Limit(expr.line, "lists and maps nested more than " + std::to_string(kMaxValueDepth) + " deep");
    }
    if (result->weight() > kMaxOutputBytes) {
      return Limit(expr.line, "value larger than the limit of " + std::to_string(kMaxOutputBytes) + " bytes");
    }
    if (base::Status status = Charge(expr.line, result->weight()); !status.ok()) return status.error();
    return result;
  }

  // Counts work against the execution's budget.
  base::Status Charge(int line, uint64_t weight) {
    work_ += weight;
    if (work_ <= kMaxWorkBytes) return base::Ok();
    return Limit(line, "values of more than " + std::to_string(kMaxWorkBytes) + " bytes handled in one execution");
  }

  static bool IsCompound(const Value& value) {
    return value.is(Kind::kText) || value.is(Kind::kList) || value.is(Kind::kMap) || value.is(Kind::kRendered);
  }

  base::Result<Value> EvalIsset(const Expr& expr) {
    for (size_t i = 1; i < expr.operands.size(); ++i) {
      auto value = Eval(*expr.operands[i]);
      if (!value.ok() || value->IsNil()) return Value(false);
    }
    return Value(expr.operands.size() > 1);
  }

  std::string Dump() {
    std::string text;
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      for (const auto& [name, value] : *scope) {
        if (text.size() > kMaxOutputBytes) return text;  // refused by the caller
        text += name + " := " + Printed(value) + "\n";
      }
    }
    std::vector<std::string> names;
    for (const auto& [name, value] : input_.vars) names.push_back(name);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) text += "variable " + name + "\n";
    for (const auto& [name, block] : input_.tree.blocks) text += "block " + name + "\n";
    return text;
  }

  const ExecutionInput& input_;
  Value context_;
  std::vector<Scope> scopes_;
  std::string out_;
  int depth_ = 0;
  int yield_depth_ = 0;
  int64_t iterations_ = 0;
  int64_t statements_ = 0;
  uint64_t work_ = 0;
  bool returning_ = false;
};

}  // namespace

base::Result<std::string> Evaluate(const ExecutionInput& input) { return Execution(input).Run(); }

}  // namespace zorv::tmpl
