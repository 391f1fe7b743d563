/*
 * Turns the raw arguments of a call into the numbers, texts and counts that table functions work
 * with. WholeArg builds on NumberArg, and DrawCount on WholeArg, one random draw and
 * CheckTextLength, so the first failure is returned before a caller builds its text. Indexes into
 * the arguments are not checked here: the count must already have been accepted for the function's
 * row.
 */
#include "template/function_call.h"

#include "template/limits.h"
#include "template/operators.h"

namespace zorv::tmpl {

base::Error WrongArgumentCount(std::string_view name) {
  return base::Error("unexpected number of arguments in a call to " + std::string(name));
}

base::Result<double> NumberArg(const FunctionCall& call, size_t index) {
  const Value& arg = call.args[index];
  if (arg.is(Value::Kind::kFloat)) return arg.AsFloat();
  if (arg.is(Value::Kind::kFloat32)) return static_cast<double>(arg.AsFloat32());
  // Messages count arguments from one, so index 0 is reported as argument 1.
  return base::Error(std::string(call.name) + ": argument " + std::to_string(index + 1) + " must be a number, not " +
                     std::string(KindName(arg.kind())));
}

base::Result<int64_t> WholeArg(const FunctionCall& call, size_t index) {
  auto number = NumberArg(call, index);
  if (!number.ok()) return number.error();
  return SaturatingInt64(*number);
}

base::Result<std::string> TextArg(const FunctionCall& call, size_t index) {
  const Value& arg = call.args[index];
  if (arg.is(Value::Kind::kText)) return arg.AsText();
  return base::Error(std::string(call.name) + ": argument " + std::to_string(index + 1) + " must be a text, not " +
                     std::string(KindName(arg.kind())));
}

base::Result<int64_t> DrawCount(const FunctionCall& call, Source source, uint64_t bytes_per_item) {
  auto low = WholeArg(call, 0);
  if (!low.ok()) return low.error();
  int64_t high = *low;
  if (call.args.size() > 1) {
    auto max = WholeArg(call, 1);
    if (!max.ok()) return max.error();
    high = *max;
  }
  int64_t count = call.random.Between(source, *low, high);
  // A negative count is measured as 0 bytes, because the cast to uint64_t would turn -3 into a
  // huge length. The count is still returned as -3, and the callers' loops then produce an empty
  // text.
  if (base::Status status = CheckTextLength(call.name, count > 0 ? static_cast<uint64_t>(count) * bytes_per_item : 0); !status.ok()) return status.error();
  return count;
}

base::Status CheckTextLength(std::string_view name, uint64_t length) {
  if (length <= kMaxOutputBytes) return base::Ok();
  return base::Error(std::string(name) + ": result of " + std::to_string(length) + " bytes is longer than the limit of " +
                     std::to_string(kMaxOutputBytes) + " bytes",
                     kLimitErrorKind);
}

}  // namespace zorv::tmpl
