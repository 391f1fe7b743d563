// The values a template computes with: nil, booleans, signed and unsigned
// integers, 64- and 32-bit floating-point numbers, texts, lists, maps,
// functions, error values and rendered output (a text that writes itself
// unescaped). Texts, lists and maps are shared and never changed after
// creation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/error.h"

namespace zorv::tmpl {

class Value;
using List = std::vector<Value>;
using Map = std::map<std::string, Value, std::less<>>;
using Function = std::function<base::Result<Value>(std::span<const Value> args)>;

// An error caught by `try ... catch name`; prints its message.
struct ErrorValue {
  std::string message;
};

// Output that renders itself: written as it is, never escaped again.
struct Rendered {
  std::string text;
};

struct Float32 {
  float value;
};

class Value {
 public:
  enum class Kind { kNil, kBool, kInt, kUint, kFloat, kFloat32, kText, kList, kMap, kFunction, kError, kRendered };

  Value() = default;
  Value(bool b) : data_(b) {}  // NOLINT: values convert implicitly on purpose
  Value(int64_t i) : data_(i) {}  // NOLINT
  Value(uint64_t u) : data_(u) {}  // NOLINT
  Value(double d) : data_(d) {}  // NOLINT
  Value(Float32 f) : data_(f) {}  // NOLINT
  Value(std::string s) : data_(std::make_shared<const std::string>(std::move(s))) { weight_ = AsText().size(); }  // NOLINT
  Value(const char* s) : Value(std::string(s)) {}  // NOLINT
  Value(List list);  // NOLINT
  Value(Map map);  // NOLINT
  Value(Function f) : data_(std::make_shared<const Function>(std::move(f))) {}  // NOLINT
  Value(ErrorValue e) : data_(std::move(e)) {}  // NOLINT
  Value(Rendered r) : data_(std::make_shared<const Rendered>(std::move(r))) { weight_ = AsRendered().text.size(); }  // NOLINT

  // How deeply lists and maps nest in this value: 0 for a scalar.
  int depth() const { return depth_; }
  // Text bytes plus elements reachable from this value, shared parts counted
  // each time they are reached (saturating): the work printing it costs.
  uint64_t weight() const { return weight_; }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is(Kind k) const { return kind() == k; }
  bool IsNil() const { return is(Kind::kNil); }
  bool IsNumber() const {
    return is(Kind::kInt) || is(Kind::kUint) || is(Kind::kFloat) || is(Kind::kFloat32);
  }

  bool AsBool() const { return std::get<bool>(data_); }
  int64_t AsInt() const { return std::get<int64_t>(data_); }
  uint64_t AsUint() const { return std::get<uint64_t>(data_); }
  double AsFloat() const { return std::get<double>(data_); }
  float AsFloat32() const { return std::get<Float32>(data_).value; }
  const std::string& AsText() const { return *std::get<std::shared_ptr<const std::string>>(data_); }
  const List& AsList() const { return *std::get<std::shared_ptr<const List>>(data_); }
  const Map& AsMap() const { return *std::get<std::shared_ptr<const Map>>(data_); }
  const Function& AsFunction() const { return *std::get<std::shared_ptr<const Function>>(data_); }
  const ErrorValue& AsError() const { return std::get<ErrorValue>(data_); }
  const Rendered& AsRendered() const { return *std::get<std::shared_ptr<const Rendered>>(data_); }

 private:
  // Texts, lists and maps are shared: copying a value never copies them.
  std::variant<std::monostate, bool, int64_t, uint64_t, double, Float32, std::shared_ptr<const std::string>,
               std::shared_ptr<const List>, std::shared_ptr<const Map>, std::shared_ptr<const Function>, ErrorValue,
               std::shared_ptr<const Rendered>>
      data_;
  int depth_ = 0;
  uint64_t weight_ = 1;
};

// The name of a kind as error texts show it ("text", "integer", ...).
std::string_view KindName(Value::Kind kind);

// Variables given to an execution, by name.
using VarMap = std::unordered_map<std::string, Value>;

}  // namespace zorv::tmpl
