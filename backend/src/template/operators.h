// The meaning of the language's operators on values.
//
// Rules (fixed here once, tested in tests/template/operators_test.cc):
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
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "template/value.h"

namespace zorv::tmpl {

bool IsTruthy(const Value& value);

// Whole number of a numeric value, floating-point values truncated toward
// zero and saturated; nothing for NaN and for other kinds.
std::optional<int64_t> ToInteger(const Value& value);
int64_t SaturatingInt64(double value);
uint64_t SaturatingUint64(double value);
// The nearest 32-bit value; beyond its range an infinity.
float NarrowToFloat32(double value);

// The error texts name the operator and the kinds; the caller adds where.
base::Result<Value> ApplyBinary(std::string_view op, const Value& left, const Value& right);
base::Result<Value> ApplyUnary(std::string_view op, const Value& operand);
bool ValuesEqual(const Value& left, const Value& right);

}  // namespace zorv::tmpl
