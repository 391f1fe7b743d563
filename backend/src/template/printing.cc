/*
 * Converts values to text in two float styles and escapes text for output. Every value goes
 * through AppendValue, which switches on the kind and calls itself again through AppendList and
 * AppendMap for nested elements. The chosen FloatForm travels along, so numbers deep inside a list
 * follow the same style as a single one. Text is appended to one caller-owned string, whose total
 * size also stops long lists and maps early.
 */
#include "template/printing.h"

#include <charconv>
#include <cmath>

#include "template/limits.h"

namespace zorv::tmpl {

namespace {

// Without a precision to_chars writes the shortest digits that read back to the same double. The
// longest fixed texts belong to tiny values near 1e-308 and stay below 330 characters, so the
// buffer holds every finite double and the result's error code needs no check.
std::string ToChars(double value, std::chars_format format) {
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  return std::string(buffer, result.ptr);
}

// Sets text only when it returns true; for finite values the caller formats the number itself.
bool IsSpecial(double value, std::string& text) {
  if (std::isnan(value)) {
    text = "Nan";
  } else if (std::isinf(value)) {
    text = value > 0 ? "+Inf" : "-Inf";
  } else {
    return false;
  }
  return true;
}

enum class FloatForm { kPlain, kGeneral };

void AppendValue(const Value& value, FloatForm form, std::string& out);

void AppendFloat(double value, FloatForm form, std::string& out) {
  out += form == FloatForm::kPlain ? FormatFloatPlain(value) : FormatFloatGeneral(value);
}

void AppendList(const List& list, FloatForm form, std::string& out) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    // Past the limit the text is refused by whoever uses it; stop early.
    if (out.size() > kMaxOutputBytes) return;
    if (i > 0) out += ' ';
    AppendValue(list[i], form, out);
  }
  out += ']';
}

void AppendMap(const Map& map, FloatForm form, std::string& out) {
  out += "map[";
  bool first = true;
  for (const auto& [key, element] : map) {
    // The size includes whatever out held before this map. Stopping here leaves the closing
    // bracket out, and enclosing lists and maps stop at their own next element.
    if (out.size() > kMaxOutputBytes) return;
    if (!first) out += ' ';
    first = false;
    out += key;
    out += ':';
    AppendValue(element, form, out);
  }
  out += ']';
}

void AppendValue(const Value& value, FloatForm form, std::string& out) {
  switch (value.kind()) {
    case Value::Kind::kNil: out += "<nil>"; break;
    case Value::Kind::kBool: out += value.AsBool() ? "true" : "false"; break;
    case Value::Kind::kInt: out += std::to_string(value.AsInt()); break;
    case Value::Kind::kUint: out += std::to_string(value.AsUint()); break;
    case Value::Kind::kFloat: AppendFloat(value.AsFloat(), form, out); break;
    // Widening keeps the exact 32-bit value, so the digits are those of the double: 0.1 stored in
    // 32 bits prints as 0.10000000149011612.
    case Value::Kind::kFloat32: AppendFloat(static_cast<double>(value.AsFloat32()), form, out); break;
    case Value::Kind::kText: out += value.AsText(); break;
    case Value::Kind::kList: AppendList(value.AsList(), form, out); break;
    case Value::Kind::kMap: AppendMap(value.AsMap(), form, out); break;
    case Value::Kind::kFunction: out += "<function>"; break;
    case Value::Kind::kError: out += value.AsError().message; break;
    case Value::Kind::kRendered: out += value.AsRendered().text; break;
  }
}

}  // namespace

std::string FormatFloatPlain(double value) {
  std::string text;
  if (IsSpecial(value, text)) return text;
  return ToChars(value, std::chars_format::fixed);
}

std::string FormatFloatGeneral(double value) {
  std::string text;
  if (IsSpecial(value, text)) return text;
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  // The exponent of the shortest scientific text decides the form.
  std::string scientific = ToChars(value, std::chars_format::scientific);
  // from_chars does not accept a leading plus, so it is skipped. For 1500000 the text is
  // "1.5e+06", the exponent reads as 6 and the fixed form is returned; for 0.00001 it is "1e-05",
  // and -5 keeps the scientific form.
  size_t e = scientific.find('e');
  int exponent = 0;
  std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'), scientific.data() + scientific.size(),
                  exponent);
  if (exponent < -4 || exponent >= 21) return scientific;
  return ToChars(value, std::chars_format::fixed);
}

void AppendPrinted(const Value& value, std::string& out) { AppendValue(value, FloatForm::kPlain, out); }

std::string Printed(const Value& value) {
  std::string out;
  AppendPrinted(value, out);
  return out;
}

std::string PrintedGeneral(const Value& value) {
  std::string out;
  AppendValue(value, FloatForm::kGeneral, out);
  return out;
}

void AppendEscaped(std::string_view text, std::string& out) {
  // The explicit length keeps the final NUL in the set; built from the bare literal, the view
  // would end before it.
  static constexpr std::string_view kSpecial("\"'&<>\0", 6);
  size_t start = 0;
  while (true) {
    size_t found = text.find_first_of(kSpecial, start);
    // Copies the run before the next special character in one piece, or the whole rest when there
    // is none. Replacements are not scanned again, so the & of an entity is not escaped: "a<b"
    // gives "a&lt;b".
    out.append(text.substr(start, found == std::string_view::npos ? std::string_view::npos : found - start));
    if (found == std::string_view::npos) return;
    switch (text[found]) {
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += "\xEF\xBF\xBD"; break;  // NUL
    }
    start = found + 1;
  }
}

// The switch has no default, so compilers can warn when a new kind lacks a name; the final return
// serves values outside the enumeration.
std::string_view KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNil: return "nil";
    case Value::Kind::kBool: return "boolean";
    case Value::Kind::kInt: return "integer";
    case Value::Kind::kUint: return "unsigned integer";
    case Value::Kind::kFloat: return "number";
    case Value::Kind::kFloat32: return "32-bit number";
    case Value::Kind::kText: return "text";
    case Value::Kind::kList: return "list";
    case Value::Kind::kMap: return "map";
    case Value::Kind::kFunction: return "function";
    case Value::Kind::kError: return "error";
    case Value::Kind::kRendered: return "rendered output";
  }
  return "value";
}

}  // namespace zorv::tmpl
