// What a function of the engine's table receives, and the argument
// conversions the table's functions share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "template/random_sources.h"
#include "template/value.h"

namespace zorv::tmpl {

struct FunctionCall {
  std::string_view name;
  std::span<const Value> args;
  RandomSources& random;
};

using TableFunction = base::Result<Value> (*)(const FunctionCall& call);

// One row of the function table: its name, the argument counts it accepts
// (checked before it runs) and its body.
struct FunctionRow {
  std::string_view name;
  size_t min_args;
  size_t max_args;
  TableFunction body;
};

inline constexpr size_t kAnyCount = SIZE_MAX;

base::Error WrongArgumentCount(std::string_view name);

// A number argument: a 64- or 32-bit floating-point value; any other kind
// is an error.
base::Result<double> NumberArg(const FunctionCall& call, size_t index);
// A number argument truncated toward zero (saturating).
base::Result<int64_t> WholeArg(const FunctionCall& call, size_t index);
// A text argument: texts only.
base::Result<std::string> TextArg(const FunctionCall& call, size_t index);

// The count of rows 26 and 28 to 31: uniform between min and the optional
// max (min when absent), both truncated, in either order.
// Counts whose text (count times bytes_per_item) would pass the text limit
// are refused.
base::Result<int64_t> DrawCount(const FunctionCall& call, Source source, uint64_t bytes_per_item = 1);

// Refuses a text length beyond the largest text a value may hold.
base::Status CheckTextLength(std::string_view name, uint64_t length);

}  // namespace zorv::tmpl
