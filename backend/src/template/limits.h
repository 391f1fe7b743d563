// Bounds that keep one execution of a template from exhausting the process.
// Exceeding one ends the execution with an error; `try` does not catch the
// errors of kLimitErrorKind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.h"

namespace zorv::tmpl {

// Bytes one execution may write, and the longest text any value may hold.
inline constexpr size_t kMaxOutputBytes = size_t{64} << 20;
// Text bytes and list elements that the function calls, joins and
// comparisons of one execution may take and make, all together; bounds both
// its memory and its work.
inline constexpr uint64_t kMaxWorkBytes = uint64_t{256} << 20;
// Elements of a list made by slice_index or ints, and steps of a range over
// an integer.
inline constexpr int64_t kMaxCount = 1'000'000;
// Range steps of one execution, all loops together.
inline constexpr int64_t kMaxIterations = 10'000'000;
// Statements (actions and texts) one execution may run, all together.
inline constexpr int64_t kMaxStatements = 10'000'000;
// Blocks yielded inside each other.
inline constexpr int kMaxYieldDepth = 64;
// Statements and yields active inside each other at run time.
inline constexpr int kMaxRunDepth = 512;
// Lists and maps nested inside each other.
inline constexpr int kMaxValueDepth = 64;

// The kind of an exceeded limit. The template's other errors keep the
// default kind (kInternal), so the kind alone tells a limit error apart.
inline constexpr base::ErrorKind kLimitErrorKind = base::ErrorKind::kInvalidArgument;

}  // namespace zorv::tmpl
