// Random numbers, rand_arg and slice_index.
#include <cfloat>
#include <cstdio>
#include <limits>

#include "template/function_table.h"
#include "template/limits.h"
#include "template/operators.h"

namespace zorv::tmpl {

namespace {

// The bounds of a range function as truncated whole numbers.
base::Result<std::pair<int64_t, int64_t>> WholeBounds(const FunctionCall& call) {
  // The pair keeps the order of the arguments, so first may be larger than second; Between accepts
  // either order.
  auto low = WholeArg(call, 0);
  if (!low.ok()) return low.error();
  auto high = WholeArg(call, 1);
  if (!high.ok()) return high.error();
  return std::pair{*low, *high};
}

}  // namespace

base::Result<Value> RandBool(const FunctionCall& call) { return Value(call.random.Below(Source::kA, 2) == 1); }

base::Result<Value> RandFloat32(const FunctionCall& call) {
  auto r = static_cast<float>(call.random.Unit(Source::kA));
  // With r at 0 the sum is the smallest positive float instead of 0, though "%f" prints it as
  // 0.000000. For larger values the addend is lost in rounding.
  float value = r * FLT_MAX + std::numeric_limits<float>::denorm_min();
  // The longest text is that of FLT_MAX: 39 digits, a point and 6 decimals, which with the
  // terminator takes 47 characters.
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return Value(std::string(text));
}

base::Result<Value> RandFloat32Range(const FunctionCall& call) {
  auto min = NumberArg(call, 0);
  if (!min.ok()) return min.error();
  auto max = NumberArg(call, 1);
  if (!max.ok()) return max.error();
  float low = NarrowToFloat32(*min), high = NarrowToFloat32(*max);
  // Compared after narrowing, so 0.1 and 0.1000000001 count as equal here. Equal bounds return at
  // once and use up no random draw.
  if (low == high) return Value(Float32{low});
  auto r = static_cast<float>(call.random.Unit(Source::kA));
  // Reversed bounds need no swap because the difference turns negative: from 5 to 1 with r = 0.25
  // gives 5 + 0.25 * -4 = 4.
  return Value(Float32{low + r * (high - low)});
}

base::Result<Value> RandFloat64(const FunctionCall& call) {
  constexpr double kMin = std::numeric_limits<double>::denorm_min();
  // A unit draw of 0 gives the smallest positive double, so the result is above zero.
  return Value(kMin + call.random.Unit(Source::kA) * (DBL_MAX - kMin));
}

base::Result<Value> RandFloat64Range(const FunctionCall& call) {
  auto min = NumberArg(call, 0);
  if (!min.ok()) return min.error();
  auto max = NumberArg(call, 1);
  if (!max.ok()) return max.error();
  // The comparison is on doubles, so bounds that would merge as 32-bit floats still lead to a draw
  // here.
  if (*min == *max) return Value(*min);
  return Value(*min + call.random.Unit(Source::kA) * (*max - *min));
}

base::Result<Value> RandInt8(const FunctionCall& call) { return Value(call.random.Between(Source::kA, -128, 127)); }

base::Result<Value> RandInt16(const FunctionCall& call) { return Value(call.random.Between(Source::kA, -32768, 32767)); }

base::Result<Value> RandInt32(const FunctionCall& call) {
  return Value(call.random.Between(Source::kA, INT32_MIN, INT32_MAX));
}

base::Result<Value> RandUintRange(const FunctionCall& call) {
  auto min = NumberArg(call, 0);
  if (!min.ok()) return min.error();
  auto max = NumberArg(call, 1);
  if (!max.ok()) return max.error();
  // WholeBounds does not fit here: it saturates to int64_t, which would cut off the upper half of
  // the unsigned range.
  uint64_t low = SaturatingUint64(*min), high = SaturatingUint64(*max);
  // The bounds must be in order before the subtraction, which would otherwise wrap around.
  if (low > high) std::swap(low, high);
  // Bounds 3 and 7 give a span of 5, draws of 0 to 4 and results of 3 to 7. From 0 to the largest
  // uint64_t, the + 1 wraps to 0.
  uint64_t span = high - low + 1;  // 0 stands for the whole range
  return Value(low + call.random.Below(Source::kA, span));
}

base::Result<Value> RandInt64(const FunctionCall& call) {
  // Takes the same 64 random bits as RandUint64 but reads them as signed, so half of the possible
  // values are negative.
  return Value(static_cast<int64_t>(call.random.Next(Source::kA)));
}

base::Result<Value> RandUint64(const FunctionCall& call) { return Value(call.random.Next(Source::kA)); }

base::Result<Value> RandIntRange(const FunctionCall& call) {
  auto bounds = WholeBounds(call);
  if (!bounds.ok()) return bounds.error();
  return Value(call.random.Between(Source::kA, bounds->first, bounds->second));
}

base::Result<Value> RandArg(const FunctionCall& call) {
  // An empty list must stop here, because Below with a bound of 0 would give an index into
  // nothing.
  if (call.args.empty()) return base::Error("rand_arg requires at least one argument");
  return call.args[call.random.Below(Source::kB, call.args.size())];
}

base::Result<Value> SliceIndex(const FunctionCall& call) {
  auto count = WholeArg(call, 0);
  if (!count.ok()) return count.error();
  // Must come before the cast to size_t below, which would make a negative count enormous.
  if (*count < 0) return base::Error("slice_index: negative count " + std::to_string(*count));
  // Checked before reserve, so that an excessive count allocates nothing. This error carries
  // kLimitErrorKind, while the one for a negative count does not.
  if (*count > kMaxCount) {
    return base::Error("slice_index: count " + std::to_string(*count) + " is beyond the limit of " + std::to_string(kMaxCount),
                       kLimitErrorKind);
  }
  List indexes;
  indexes.reserve(static_cast<size_t>(*count));
  for (int64_t i = 0; i < *count; ++i) indexes.emplace_back(i);
  return Value(std::move(indexes));
}

}  // namespace zorv::tmpl
