/*
 * Evaluates the unary and binary operators of templates on dynamically typed values. ApplyBinary
 * sends equality to a deep comparison that cannot fail, ordering to a comparison of two numbers or
 * two texts, and the rest to arithmetic, where the left operand decides the kind of the result.
 * Integer work runs on unsigned 64-bit patterns so that overflow wraps, and conversions from
 * floating point saturate, which keeps both clear of undefined behaviour. Division by zero and
 * operands that do not fit come back as errors.
 */
#include "template/operators.h"

#include <cmath>
#include <limits>

#include "template/limits.h"
#include "template/printing.h"

namespace zorv::tmpl {

namespace {

using Kind = Value::Kind;

bool IsFloatKind(const Value& value) { return value.is(Kind::kFloat) || value.is(Kind::kFloat32); }

// Integers beyond 2^53 may be rounded here. Kinds that are not numbers give 0, so callers check
// for a number first.
double AsDouble(const Value& value) {
  switch (value.kind()) {
    case Kind::kInt: return static_cast<double>(value.AsInt());
    case Kind::kUint: return static_cast<double>(value.AsUint());
    case Kind::kFloat: return value.AsFloat();
    case Kind::kFloat32: return value.AsFloat32();
    default: return 0;
  }
}

// A negative kInt keeps its two's complement pattern, -1 becoming 2^64 - 1, while a negative float
// becomes 0.
uint64_t AsUint64Bits(const Value& value) {
  switch (value.kind()) {
    case Kind::kInt: return static_cast<uint64_t>(value.AsInt());
    case Kind::kUint: return value.AsUint();
    default: return SaturatingUint64(AsDouble(value));
  }
}

base::Error Invalid(std::string_view op, const Value& left, const Value& right) {
  return base::Error("invalid operation: " + std::string(KindName(left.kind())) + " " + std::string(op) + " " +
                     std::string(KindName(right.kind())));
}

base::Error DivisionByZero() { return base::Error("division by zero"); }

// Adding, subtracting and multiplying give the same low 64 bits for signed and unsigned numbers,
// so they are done unsigned, where overflow wraps, and only the result is cast. Past the first
// switch, anything but "/" counts as the remainder, so op must be one of + - * / %.
base::Result<Value> IntegerArithmetic(char op, uint64_t a, uint64_t b, bool is_signed) {
  switch (op) {
    case '+': return is_signed ? Value(static_cast<int64_t>(a + b)) : Value(a + b);
    case '-': return is_signed ? Value(static_cast<int64_t>(a - b)) : Value(a - b);
    case '*': return is_signed ? Value(static_cast<int64_t>(a * b)) : Value(a * b);
    default: break;
  }
  if (b == 0) return DivisionByZero();
  if (!is_signed) return Value(op == '/' ? a / b : a % b);
  auto x = static_cast<int64_t>(a);
  auto y = static_cast<int64_t>(b);
  // The lowest int64 divided by -1 does not fit and is undefined in C++, for the remainder as
  // well. Negating the unsigned pattern wraps it back to itself, and the remainder by -1 is always
  // 0.
  if (y == -1) return op == '/' ? Value(static_cast<int64_t>(0 - a)) : Value(int64_t{0});
  return Value(op == '/' ? x / y : x % y);
}

base::Result<double> FloatArithmetic(char op, double a, double b) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: break;
  }
  // Zero of either sign is an error here, as for integers, instead of giving infinity or NaN. The
  // remainder takes the sign of the left side: -7.5 % 2 is -1.5.
  if (b == 0) return DivisionByZero();
  return op == '/' ? a / b : std::fmod(a, b);
}

base::Result<Value> Arithmetic(std::string_view op, const Value& left, const Value& right) {
  // A text on the left accepts any right operand in its printed form. A number plus a text does
  // not get here and is reported as invalid.
  if (left.is(Kind::kText) && op == "+") {
    std::string joined = left.AsText();
    AppendPrinted(right, joined);
    if (joined.size() > kMaxOutputBytes) return base::Error("text longer than the limit of " + std::to_string(kMaxOutputBytes) + " bytes", kLimitErrorKind);
    return Value(std::move(joined));
  }
  if (!left.IsNumber() || !right.IsNumber()) return Invalid(op, left, right);
  char c = op[0];
  // The left side sets the kind: 2.5 + 1 is 3.5, while 7 / 2.5 cuts the right side to 2 and gives
  // 3. For kFloat32 the sum is made in double and narrowed once at the end.
  if (IsFloatKind(left)) {
    auto result = FloatArithmetic(c, AsDouble(left), AsDouble(right));
    if (!result.ok()) return result.error();
    if (left.is(Kind::kFloat32)) return Value(Float32{NarrowToFloat32(*result)});
    return Value(*result);
  }
  // A float on the right is cut to the left side's integer type, so its range depends on the sign
  // of that type. An integer passes as its bit pattern: unsigned 5 plus -3 wraps round to 2.
  uint64_t b = IsFloatKind(right) ? (left.is(Kind::kInt) ? static_cast<uint64_t>(SaturatingInt64(AsDouble(right)))
                                                         : SaturatingUint64(AsDouble(right)))
                                  : AsUint64Bits(right);
  return IntegerArithmetic(c, AsUint64Bits(left), b, left.is(Kind::kInt));
}

// -1, 0 or 1; nothing when the two cannot be ordered.
std::optional<int> CompareNumbers(const Value& left, const Value& right) {
  // One float is enough to compare both sides as doubles. NaN has no order, hence the empty
  // result.
  if (IsFloatKind(left) || IsFloatKind(right)) {
    double a = AsDouble(left), b = AsDouble(right);
    if (std::isnan(a) || std::isnan(b)) return std::nullopt;
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  if (left.is(Kind::kInt) && right.is(Kind::kInt)) {
    return left.AsInt() < right.AsInt() ? -1 : (left.AsInt() > right.AsInt() ? 1 : 0);
  }
  // Two signed numbers are done by now, so a negative side faces an unsigned one and is the
  // smaller. Without these tests -1 would compare as 2^64 - 1.
  if (left.is(Kind::kInt) && left.AsInt() < 0) return -1;
  if (right.is(Kind::kInt) && right.AsInt() < 0) return 1;
  uint64_t a = AsUint64Bits(left), b = AsUint64Bits(right);
  return a < b ? -1 : (a > b ? 1 : 0);
}

base::Result<Value> Order(std::string_view op, const Value& left, const Value& right) {
  std::optional<int> order;
  if (left.IsNumber() && right.IsNumber()) {
    order = CompareNumbers(left, right);
    // With NaN all four ordering operators are false, not an error.
    if (!order) return Value(false);
  } else if (left.is(Kind::kText) && right.is(Kind::kText)) {
    // Compares byte by byte, without regard to language or case: "Z" comes before "a".
    int c = left.AsText().compare(right.AsText());
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    return base::Error("cannot compare " + std::string(KindName(left.kind())) + " and " +
                       std::string(KindName(right.kind())));
  }
  if (op == "<") return Value(*order < 0);
  if (op == "<=") return Value(*order <= 0);
  if (op == ">") return Value(*order > 0);
  return Value(*order >= 0);
}

}  // namespace

// Zero, nil and anything empty are false. NaN differs from 0 and so counts as true, as do
// functions and errors.
bool IsTruthy(const Value& value) {
  switch (value.kind()) {
    case Kind::kNil: return false;
    case Kind::kBool: return value.AsBool();
    case Kind::kInt: return value.AsInt() != 0;
    case Kind::kUint: return value.AsUint() != 0;
    case Kind::kFloat: return value.AsFloat() != 0;
    case Kind::kFloat32: return value.AsFloat32() != 0;
    case Kind::kText: return !value.AsText().empty();
    case Kind::kList: return !value.AsList().empty();
    case Kind::kMap: return !value.AsMap().empty();
    case Kind::kRendered: return !value.AsRendered().text.empty();
    case Kind::kFunction:
    case Kind::kError: return true;
  }
  return true;
}

// Cuts toward zero, so -2.9 gives -2. Casting a double that is out of range is undefined, which is
// why the bounds and NaN are handled before the cast.
int64_t SaturatingInt64(double value) {
  if (std::isnan(value)) return 0;
  // As a double this constant is rounded up to 2^63, the first value that does not fit; the next
  // double below it does, so ">=" draws the line exactly.
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

uint64_t SaturatingUint64(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  // Rounded up to 2^64 in the same way.
  if (value >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

// Beyond the float range the cast is undefined, so infinity is chosen by hand. NaN fails both
// comparisons and passes through the cast.
float NarrowToFloat32(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// Gives nothing for NaN and for kinds that are not numbers; texts are not parsed. Values outside
// int64 are clamped, so an unsigned 2^63 becomes 2^63 - 1.
std::optional<int64_t> ToInteger(const Value& value) {
  switch (value.kind()) {
    case Kind::kInt: return value.AsInt();
    case Kind::kUint:
      return value.AsUint() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                 ? std::numeric_limits<int64_t>::max()
                 : static_cast<int64_t>(value.AsUint());
    case Kind::kFloat:
    case Kind::kFloat32:
      if (std::isnan(AsDouble(value))) return std::nullopt;
      return SaturatingInt64(AsDouble(value));
    default: return std::nullopt;
  }
}

bool ValuesEqual(const Value& left, const Value& right) {
  // Numbers are compared across kinds, so 1 equals 1.0. An empty order never equals 0, so NaN
  // differs from everything, itself included.
  if (left.IsNumber() && right.IsNumber()) return CompareNumbers(left, right) == 0;
  if (left.kind() != right.kind()) return false;
  switch (left.kind()) {
    case Kind::kNil: return true;
    case Kind::kBool: return left.AsBool() == right.AsBool();
    case Kind::kText: return left.AsText() == right.AsText();
    case Kind::kRendered: return left.AsRendered().text == right.AsRendered().text;
    case Kind::kError: return left.AsError().message == right.AsError().message;
    case Kind::kList: {
      const List& a = left.AsList();
      const List& b = right.AsList();
      // The size check also guards b[i] in the loop below.
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!ValuesEqual(a[i], b[i])) return false;
      }
      return true;
    }
    case Kind::kMap: {
      const Map& a = left.AsMap();
      const Map& b = right.AsMap();
      if (a.size() != b.size()) return false;
      // Walks both maps in step, which relies on equal maps listing their keys in the same order;
      // equal sizes keep j from running past the end.
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || !ValuesEqual(i->second, j->second)) return false;
      }
      return true;
    }
    // Functions are equal only if they are the same object.
    case Kind::kFunction: return &left.AsFunction() == &right.AsFunction();
    default: return false;
  }
}

// Any operator not named here goes to Arithmetic, so the caller must pass no others than those it
// handles.
base::Result<Value> ApplyBinary(std::string_view op, const Value& left, const Value& right) {
  if (op == "==") return Value(ValuesEqual(left, right));
  if (op == "!=") return Value(!ValuesEqual(left, right));
  if (op == "<" || op == "<=" || op == ">" || op == ">=") return Order(op, left, right);
  return Arithmetic(op, left, right);
}

// "!" works on any kind through IsTruthy; the rest need a number. After "+" each remaining
// operator is treated as a minus.
base::Result<Value> ApplyUnary(std::string_view op, const Value& operand) {
  if (op == "!") return Value(!IsTruthy(operand));
  if (!operand.IsNumber()) {
    return base::Error("invalid operation: " + std::string(op) + " " + std::string(KindName(operand.kind())));
  }
  if (op == "+") return operand;
  switch (operand.kind()) {
    // Subtracting as unsigned lets the lowest int64 wrap to itself instead of overflowing.
    case Kind::kInt: return Value(static_cast<int64_t>(0 - static_cast<uint64_t>(operand.AsInt())));
    // Stays unsigned and wraps: minus 1 is 2^64 - 1.
    case Kind::kUint: return Value(0 - operand.AsUint());
    case Kind::kFloat32: return Value(Float32{-operand.AsFloat32()});
    default: return Value(-operand.AsFloat());
  }
}

}  // namespace zorv::tmpl
