// The meaning of the language's operators on values; the rules are written
// down at the top of evaluator.cc.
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
