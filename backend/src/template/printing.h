// How values become text: the printed form an action writes (before
// escaping), the general form string_base64_encode uses, and the escaping
// applied to printed values in the output.
#pragma once

#include <string>
#include <string_view>

#include "template/value.h"

namespace zorv::tmpl {

// The shortest plain decimal text that reads back to the same double, never
// with an exponent; "Nan", "+Inf" and "-Inf" for the special values.
std::string FormatFloatPlain(double value);

// The shortest text of a double in general form: plain for exponents from
// -4 to 20, otherwise with an exponent ("1e+21", "1.5e-07").
std::string FormatFloatGeneral(double value);

// Appends the printed form of a value: texts as they are, numbers in
// decimal (floats plain), lists as "[a b]", maps as "map[k:v]".
void AppendPrinted(const Value& value, std::string& out);
std::string Printed(const Value& value);

// As Printed, but floating-point values in general form.
std::string PrintedGeneral(const Value& value);

// Appends text with ", ', &, <, > replaced by entities and NUL by U+FFFD.
void AppendEscaped(std::string_view text, std::string& out);

}  // namespace zorv::tmpl
