/*
 * Supplies the built-in template functions as one map from name to callable, made on first use and
 * shared from then on. A callable receives its arguments as Values, does its own checks on their
 * number and kind, and returns a Value or an error. Some wrap their text in Rendered and others
 * return it as plain text, which is the difference between writeJson and json. Splitting, number
 * ranges and JSON encoding are capped by kMaxCount, and passing a cap gives an error of a separate
 * kind.
 */
#include "template/builtins.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "base/ascii.h"
#include "template/function_call.h"
#include "template/limits.h"
#include "template/operators.h"
#include "template/printing.h"
#include "template/text_functions.h"
#include "template/unicode_text.h"

namespace zorv::tmpl {

namespace {

using Args = std::span<const Value>;
using Kind = Value::Kind;

// An ordinary error that starts with the function's name, as in "split: arguments must be texts".
base::Error Bad(std::string_view name, std::string_view what) {
  return base::Error(std::string(name) + ": " + std::string(what));
}

// A size limit: `try` does not catch it.
base::Error OverLimit(std::string_view name, std::string_view what) {
  return base::Error(std::string(name) + ": " + std::string(what), kLimitErrorKind);
}

// A function that takes exactly `count` text arguments.
template <typename Body>
Function TextFunction(std::string name, size_t count, Body body) {
  // The body runs only after the number and the kinds are checked, so it may index up to count and
  // call AsText without tests. Everything is captured by copy because the returned function
  // outlives this call.
  return [name, count, body](Args args) -> base::Result<Value> {
    if (args.size() != count) return WrongArgumentCount(name);
    for (const Value& arg : args) {
      if (!arg.is(Kind::kText)) return Bad(name, "arguments must be texts");
    }
    return body(args);
  };
}

base::Result<int64_t> IntegerArg(std::string_view name, const Value& value) {
  auto integer = ToInteger(value);
  if (!integer) return Bad(name, "count must be a number");
  return *integer;
}

// Calls itself for the elements of lists and maps. ToJsonText tests the weight first, so a value
// over the limit does not get here.
nlohmann::json ToJson(const Value& value) {
  switch (value.kind()) {
    case Kind::kNil: return nullptr;
    case Kind::kBool: return value.AsBool();
    case Kind::kInt: return value.AsInt();
    case Kind::kUint: return value.AsUint();
    case Kind::kFloat:
    case Kind::kFloat32: {
      double number = value.is(Kind::kFloat) ? value.AsFloat() : value.AsFloat32();
      // JSON has no form for infinity or NaN, so both become null.
      return std::isfinite(number) ? nlohmann::json(number) : nlohmann::json(nullptr);
    }
    case Kind::kText: return value.AsText();
    case Kind::kList: {
      nlohmann::json array = nlohmann::json::array();
      for (const Value& element : value.AsList()) array.push_back(ToJson(element));
      return array;
    }
    case Kind::kMap: {
      nlohmann::json object = nlohmann::json::object();
      for (const auto& [key, element] : value.AsMap()) object[key] = ToJson(element);
      return object;
    }
    // A kind not listed above is encoded as a string holding its printed form.
    default: return Printed(value);
  }
}

std::string JsEscaped(std::string_view text) {
  std::string out;
  // Reading bytes as unsigned keeps those from 0x80 up out of the control character branch, so
  // UTF-8 text is copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      // This character and the next three need no escape in a JavaScript string. They get one
      // because the string may stand inside HTML, where a plain </script> would end the script
      // element.
      case '<': out += "\\u003C"; break;
      case '>': out += "\\u003E"; break;
      case '&': out += "\\u0026"; break;
      case '=': out += "\\u003D"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789ABCDEF";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Works on bytes, not characters: é in UTF-8 becomes %C3%A9, and "a b&c" becomes a+b%26c.
std::string QueryEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // isalnum is defined only for values that fit an unsigned char, which the type of c ensures.
    // In the default C locale it accepts ASCII letters and digits alone.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // A plus for a space is the form encoding of query strings; in a URL path it would stay a
      // plus.
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  AppendEscaped(text, out);
  return out;
}

base::Result<Value> Repeat(Args args) {
  if (args.size() != 2) return WrongArgumentCount("repeat");
  if (!args[0].is(Kind::kText)) return Bad("repeat", "first argument must be a text");
  auto count = IntegerArg("repeat", args[1]);
  if (!count.ok()) return count.error();
  // The range of the count is not tested here, and RepeatText gets it as given.
  return RepeatText("repeat", args[0].AsText(), *count);
}

base::Result<Value> Replace(Args args) {
  if (args.size() != 3 && args.size() != 4) return WrongArgumentCount("replace");
  // The number of arguments was checked above, so indexes 0 to 2 exist.
  for (size_t i = 0; i < 3; ++i) {
    if (!args[i].is(Kind::kText)) return Bad("replace", "the first three arguments must be texts");
  }
  // Leaving out the fourth argument has the same effect as passing -1.
  int64_t limit = -1;
  if (args.size() == 4) {
    auto count = IntegerArg("replace", args[3]);
    if (!count.ok()) return count.error();
    limit = *count;
  }
  return ReplaceText("replace", args[0].AsText(), args[1].AsText(), args[2].AsText(), limit);
}

base::Error TooManyParts() { return OverLimit("split", "more than " + std::to_string(kMaxCount) + " parts"); }

// Registered through TextFunction, which guarantees two texts, so the arguments are read without a
// check.
base::Result<Value> Split(Args args) {
  List parts;
  const std::string& text = args[0].AsText();
  const std::string& separator = args[1].AsText();
  // An empty separator would match at every position without moving start, and the loop below
  // would not advance. The text is cut into its characters instead: abc gives a, b and c.
  if (separator.empty()) {
    std::vector<char32_t> runes = Runes(text);
    if (runes.size() > static_cast<size_t>(kMaxCount)) return TooManyParts();
    for (char32_t rune : runes) {
      std::string part;
      AppendRune(rune, part);
      parts.emplace_back(std::move(part));
    }
    return Value(std::move(parts));
  }
  size_t start = 0;
  while (true) {
    size_t found = text.find(separator, start);
    if (found == std::string::npos) break;
    if (parts.size() >= static_cast<size_t>(kMaxCount)) return TooManyParts();
    parts.emplace_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  // What follows the last separator is a part even when empty: "a,b," split at commas gives a, b
  // and an empty text, and an empty text gives one empty part.
  parts.emplace_back(text.substr(start));
  return Value(std::move(parts));
}

base::Result<Value> MakeMap(Args args) {
  if (args.size() % 2 != 0) return Bad("map", "needs pairs of key and value");
  Map map;
  // Keys are printed first, so the number 1 and the text "1" name the same entry, and the later
  // pair replaces the earlier. No arguments give an empty map.
  for (size_t i = 0; i < args.size(); i += 2) map[Printed(args[i])] = args[i + 1];
  return Value(std::move(map));
}

base::Result<Value> Length(Args args) {
  if (args.size() != 1) return WrongArgumentCount("len");
  const Value& value = args[0];
  switch (value.kind()) {
    case Kind::kNil: return Value(int64_t{0});
    // Text is measured in bytes, so é in UTF-8 counts as 2.
    case Kind::kText: return Value(static_cast<int64_t>(value.AsText().size()));
    case Kind::kList: return Value(static_cast<int64_t>(value.AsList().size()));
    case Kind::kMap: return Value(static_cast<int64_t>(value.AsMap().size()));
    default: return Bad("len", "cannot take the length of a " + std::string(KindName(value.kind())));
  }
}

base::Result<Value> Ints(Args args) {
  if (args.size() != 2) return WrongArgumentCount("ints");
  auto from = IntegerArg("ints", args[0]);
  if (!from.ok()) return from.error();
  auto to = IntegerArg("ints", args[1]);
  if (!to.ok()) return to.error();
  // The end is not included: 2 and 5 give 2, 3 and 4, and an end at or below the start gives an
  // empty list. The difference is taken in unsigned numbers because the signed one can overflow
  // when the bounds are far apart.
  if (*to > *from && static_cast<uint64_t>(*to) - static_cast<uint64_t>(*from) > static_cast<uint64_t>(kMaxCount)) {
    return OverLimit("ints", "more than " + std::to_string(kMaxCount) + " numbers");
  }
  List numbers;
  for (int64_t i = *from; i < *to; ++i) numbers.emplace_back(i);
  return Value(std::move(numbers));
}

// render is a plain function pointer, so a lambda passed here cannot capture anything. The
// argument may be of any kind.
Function Writer(std::string name, std::string (*render)(const Value&)) {
  return [name, render](Args args) -> base::Result<Value> {
    if (args.size() != 1) return WrongArgumentCount(name);
    return Value(Rendered{render(args[0])});
  };
}

FunctionMap MakeBuiltins() {
  FunctionMap map;
  map["lower"] = TextFunction("lower", 1, [](Args a) { return Value(UnicodeLower(a[0].AsText())); });
  map["upper"] = TextFunction("upper", 1, [](Args a) { return Value(UnicodeUpper(a[0].AsText())); });
  map["hasPrefix"] = TextFunction("hasPrefix", 2, [](Args a) { return Value(a[0].AsText().starts_with(a[1].AsText())); });
  map["hasSuffix"] = TextFunction("hasSuffix", 2, [](Args a) { return Value(a[0].AsText().ends_with(a[1].AsText())); });
  map["repeat"] = Function(Repeat);
  map["replace"] = Function(Replace);
  map["split"] = TextFunction("split", 2, Split);
  map["trimSpace"] = TextFunction("trimSpace", 1, [](Args a) { return Value(TrimSpace(a[0].AsText())); });
  // html takes only a text, whereas safeHtml prints a value of any kind first; both escape in the
  // same way.
  map["html"] = TextFunction("html", 1, [](Args a) { return Value(Rendered{HtmlEscaped(a[0].AsText())}); });
  map["url"] = TextFunction("url", 1, [](Args a) { return Value(QueryEscaped(a[0].AsText())); });
  map["safeHtml"] = Writer("safeHtml", [](const Value& v) { return HtmlEscaped(Printed(v)); });
  map["safeJs"] = Writer("safeJs", [](const Value& v) { return JsEscaped(Printed(v)); });
  // raw and unsafe do the same under two names: they print the value without escaping it.
  map["raw"] = Writer("raw", [](const Value& v) { return Printed(v); });
  map["unsafe"] = Writer("unsafe", [](const Value& v) { return Printed(v); });
  map["writeJson"] = Function([](Args args) -> base::Result<Value> {
    if (args.size() != 1) return WrongArgumentCount("writeJson");
    auto text = ToJsonText(args[0]);
    if (!text.ok()) return text.error();
    return Value(Rendered{std::move(*text)});
  });
  map["json"] = Function([](Args args) -> base::Result<Value> {
    if (args.size() != 1) return WrongArgumentCount("json");
    auto text = ToJsonText(args[0]);
    if (!text.ok()) return text.error();
    return Value(std::move(*text));
  });
  map["map"] = Function(MakeMap);
  map["slice"] = Function([](Args args) -> base::Result<Value> { return Value(List(args.begin(), args.end())); });
  // slice has to be registered before this line, or the lookup would insert an empty function and
  // copy that.
  map["array"] = map["slice"];
  map["len"] = Function(Length);
  map["ints"] = Function(Ints);
  // No template can be found by name here, so the result is an empty Value, while exec reports the
  // same situation as an error.
  map["includeIfExists"] = Function([](Args args) -> base::Result<Value> {
    if (args.empty()) return WrongArgumentCount("includeIfExists");
    return Value();
  });
  map["exec"] = Function([](Args args) -> base::Result<Value> {
    if (args.empty()) return WrongArgumentCount("exec");
    return Bad("exec", "template " + base::Quote(Printed(args[0])) + " not found: no other templates are available");
  });
  return map;
}

}  // namespace

base::Result<std::string> ToJsonText(const Value& value) {
  if (value.weight() > kMaxCount) return OverLimit("json", "value too large to encode");
  // The -1 gives compact output on one line, and false leaves characters outside ASCII as they
  // are. Invalid UTF-8 is replaced by U+FFFD, where the library's default handler would throw an
  // exception.
  return ToJson(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The static is initialised once, even when threads make the first call together, and the
// reference stays valid until the program ends.
const FunctionMap& BuiltinFunctions() {
  static const FunctionMap kBuiltins = MakeBuiltins();
  return kBuiltins;
}

}  // namespace zorv::tmpl
