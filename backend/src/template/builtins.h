// The language's own functions, available beside the engine's table: texts
// (lower, upper, hasPrefix, hasSuffix, repeat, replace, split, trimSpace),
// escaping (html, url), output writers (safeHtml, safeJs, raw, unsafe,
// writeJson), values (json, map, slice, array, len, ints) and templates by
// name (includeIfExists, exec), which find none here. isset and dump look
// at the running template and are handled by the evaluator.
#pragma once

#include <string>
#include <string_view>

#include "template/evaluator.h"

namespace zorv::tmpl {

const FunctionMap& BuiltinFunctions();

// The JSON text of a value: nil as null, numbers (NaN and infinities as
// null), texts, lists and maps; other values as their printed text.
// Values larger than kMaxCount elements are refused.
base::Result<std::string> ToJsonText(const Value& value);

}  // namespace zorv::tmpl
