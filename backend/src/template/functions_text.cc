// Text functions of the table. Word rules: string_slugify keeps letters and
// digits (accents removed, lower case) and turns every other run into one
// "-", trimmed at both ends; string_snake_case starts a word at a separator
// (any character that is neither letter nor digit), at an upper-case letter
// after a lower-case letter or digit, and at the last upper-case letter of a
// run followed by a lower-case one ("HTTPServer" is "http_server");
// string_camel_case and string_pascal_case split at spaces, "_" and "-" and
// write each word's first letter in upper case and the rest in lower case
// (the first word all in lower case for camel case).
#include <algorithm>

#include "template/function_table.h"
#include "template/printing.h"
#include "template/text_functions.h"
#include "template/unicode_text.h"

namespace zorv::tmpl {

namespace {

using Runes32 = std::vector<char32_t>;

// Letters with accents from the Latin-1 and Latin Extended-A blocks and the
// letters they are written with once the accent is removed.
std::string_view Unaccented(char32_t rune) {
  // One run of code points, both ends included, that share a replacement; a single letter has
  // first equal to last.
  struct Fold {
    char32_t first, last;
    std::string_view base;
  };
  // The replacements are already in lower case, so 0xC0 and 0xE0 both give "a" and the caller need
  // not change the case. The signs 0xD7 and 0xF7 sit between the letter ranges and are left out on
  // purpose of the lookup, so they yield nothing.
  static constexpr Fold kFolds[] = {
      {0xC0, 0xC5, "a"}, {0xC6, 0xC6, "ae"}, {0xC7, 0xC7, "c"}, {0xC8, 0xCB, "e"}, {0xCC, 0xCF, "i"},
      {0xD0, 0xD0, "d"}, {0xD1, 0xD1, "n"},  {0xD2, 0xD6, "o"}, {0xD8, 0xD8, "o"}, {0xD9, 0xDC, "u"},
      {0xDD, 0xDD, "y"}, {0xDE, 0xDE, "th"}, {0xDF, 0xDF, "ss"}, {0xE0, 0xE5, "a"}, {0xE6, 0xE6, "ae"},
      {0xE7, 0xE7, "c"}, {0xE8, 0xEB, "e"},  {0xEC, 0xEF, "i"}, {0xF0, 0xF0, "d"}, {0xF1, 0xF1, "n"},
      {0xF2, 0xF6, "o"}, {0xF8, 0xF8, "o"},  {0xF9, 0xFC, "u"}, {0xFD, 0xFD, "y"}, {0xFE, 0xFE, "th"},
      {0xFF, 0xFF, "y"}, {0x100, 0x105, "a"}, {0x106, 0x10D, "c"}, {0x10E, 0x111, "d"}, {0x112, 0x11B, "e"},
      {0x11C, 0x123, "g"}, {0x124, 0x127, "h"}, {0x128, 0x131, "i"}, {0x134, 0x135, "j"}, {0x136, 0x138, "k"},
      {0x139, 0x142, "l"}, {0x143, 0x14B, "n"}, {0x14C, 0x151, "o"}, {0x152, 0x153, "oe"}, {0x154, 0x159, "r"},
      {0x15A, 0x161, "s"}, {0x162, 0x167, "t"}, {0x168, 0x173, "u"}, {0x174, 0x175, "w"}, {0x176, 0x178, "y"},
      {0x179, 0x17E, "z"},
  };
  for (const Fold& fold : kFolds) {
    if (rune >= fold.first && rune <= fold.last) return fold.base;
  }
  // Empty means "no replacement here", and StringSlugify then judges the rune by itself.
  return {};
}

// Frame shared by the functions that work on one text argument: it passes on the error of TextArg
// unchanged and calls body only with a valid text, so a body needs no error path of its own.
template <typename Body>
base::Result<Value> WithText(const FunctionCall& call, size_t index, Body body) {
  auto text = TextArg(call, index);
  if (!text.ok()) return text.error();
  return Value(body(*text));
}

// A letter without case also counts as lower here, since the test is only "letter or digit, and
// not upper".
bool IsLowerOrDigit(char32_t rune) { return IsLetterOrDigitRune(rune) && !IsUpperRune(rune); }

// Splits in one pass, looking one rune back through word.back() and one rune ahead. The words keep
// their case and are never empty, because finish drops an empty one.
std::vector<Runes32> SnakeWords(const Runes32& runes) {
  std::vector<Runes32> words;
  Runes32 word;
  auto finish = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    // The move leaves word in an unspecified state, so it is cleared before it collects the next
    // word.
    word.clear();
  };
  for (size_t i = 0; i < runes.size(); ++i) {
    char32_t rune = runes[i];
    if (!IsLetterOrDigitRune(rune)) {
      finish();
      continue;
    }
    if (IsUpperRune(rune) && !word.empty()) {
      bool after_lower = IsLowerOrDigit(word.back());
      // In "HTTPServer" the rune "S" follows the upper-case "P" and precedes "e", so "HTTP" is
      // closed and "S" begins the next word. The size test must come first, as the last rune has
      // no successor.
      bool ends_upper_run = i + 1 < runes.size() && IsUpperRune(word.back()) && IsLowerOrDigit(runes[i + 1]) &&
                            IsLetterOrDigitRune(runes[i + 1]);
      if (after_lower || ends_upper_run) finish();
    }
    word.push_back(rune);
  }
  finish();
  return words;
}

// Always keeps one open word at the back. A separator opens a new one only if the current word has
// content, so leading and repeated separators add no empty words.
std::vector<Runes32> SeparatedWords(const Runes32& runes) {
  std::vector<Runes32> words(1);
  for (char32_t rune : runes) {
    if (rune == ' ' || rune == '_' || rune == '-') {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back().push_back(rune);
    }
  }
  // The open word is still empty after a trailing separator or for an empty text; the latter gives
  // an empty list.
  if (words.back().empty()) words.pop_back();
  return words;
}

// Lowers every rune except the first of a word, which is raised unless it belongs to the first
// word of camel case. "foo_BAR baz" becomes "fooBarBaz", or "FooBarBaz" with capitalize_first.
std::string JoinCased(const std::string& text, bool capitalize_first) {
  std::string out;
  bool first = true;
  for (const Runes32& word : SeparatedWords(Runes(text))) {
    for (size_t i = 0; i < word.size(); ++i) {
      bool upper = i == 0 && (!first || capitalize_first);
      AppendRune(upper ? UpperRune(word[i]) : LowerRune(word[i]), out);
    }
    first = false;
  }
  return out;
}

}  // namespace

base::Result<Value> StringToLower(const FunctionCall& call) {
  return WithText(call, 0, [](const std::string& t) { return UnicodeLower(t); });
}

base::Result<Value> StringToUpper(const FunctionCall& call) {
  return WithText(call, 0, [](const std::string& t) { return UnicodeUpper(t); });
}

// Encodes the printed form of the argument, so it is not limited to texts. It reads args[0]
// directly and needs at least one argument.
base::Result<Value> StringBase64Encode(const FunctionCall& call) {
  std::string printed = PrintedGeneral(call.args[0]);
  // Checked before encoding, so an overlong result is never built. The estimate never falls short:
  // 4 bytes give 4 / 3 * 4 + 4 = 8, the exact size, while 3 bytes also give 8 although 4 are
  // enough.
  if (base::Status status = CheckTextLength(call.name, printed.size() / 3 * 4 + 4); !status.ok()) return status.error();
  return Value(Base64Encode(printed));
}

base::Result<Value> StringBase64Decode(const FunctionCall& call) {
  // Input that cannot be decoded gives an empty text rather than an error.
  return WithText(call, 0, [](const std::string& t) { return Base64Decode(t).value_or(""); });
}

base::Result<Value> StringSlugify(const FunctionCall& call) {
  return WithText(call, 0, [](const std::string& text) {
    std::string slug;
    bool pending_dash = false;
    for (char32_t rune : Runes(text)) {
      std::string_view base = Unaccented(rune);
      if (base.empty() && !IsLetterOrDigitRune(rune)) {
        // The dash is only noted here and written once another letter or digit follows. That
        // merges a run into one dash and drops a trailing one; the test for an empty slug drops a
        // leading one. "Crème, Brûlée!" gives "creme-brulee".
        pending_dash = !slug.empty();
        continue;
      }
      if (pending_dash) slug += '-';
      pending_dash = false;
      if (!base.empty()) {
        slug += base;
      } else {
        AppendRune(LowerRune(rune), slug);
      }
    }
    return slug;
  });
}

base::Result<Value> StringTrimSpace(const FunctionCall& call) {
  return WithText(call, 0, [](const std::string& t) { return TrimSpace(t); });
}

// Converts the three arguments in order, so the error of the first bad one is returned before any
// replacing starts.
base::Result<Value> StringReplaceAll(const FunctionCall& call) {
  std::string parts[3];
  for (size_t i = 0; i < 3; ++i) {
    auto text = TextArg(call, i);
    if (!text.ok()) return text.error();
    parts[i] = std::move(*text);
  }
  return ReplaceText(call.name, parts[0], parts[1], parts[2], -1);
}

// Counts bytes, unlike StringSubstring, which counts code points. A count of zero or more keeps
// the start of the text, a negative one keeps the end: "hello" with -3 gives size - keep = 2 and
// so "llo".
base::Result<Value> StringTruncate(const FunctionCall& call) {
  auto text = TextArg(call, 0);
  if (!text.ok()) return text.error();
  auto n = WholeArg(call, 1);
  if (!n.ok()) return n.error();
  auto size = static_cast<int64_t>(text->size());
  if (*n >= 0) return Value(text->substr(0, static_cast<size_t>(std::min(*n, size))));
  // Negating INT64_MIN would overflow, so it is replaced by the largest count, which keeps the
  // whole text.
  int64_t keep = *n == INT64_MIN ? INT64_MAX : -*n;
  if (keep >= size) return Value(std::move(*text));
  return Value(text->substr(static_cast<size_t>(size - keep)));
}

// Takes start, end and then the text, with end exclusive and counted in code points: 1, 3 and
// "héllo" give "él". An end of 0 means the end of the text.
base::Result<Value> StringSubstring(const FunctionCall& call) {
  auto start = WholeArg(call, 0);
  if (!start.ok()) return start.error();
  auto end = WholeArg(call, 1);
  if (!end.ok()) return end.error();
  auto text = TextArg(call, 2);
  if (!text.ok()) return text.error();
  Runes32 runes = Runes(*text);
  auto length = static_cast<int64_t>(runes.size());
  int64_t to = *end == 0 ? length : *end;
  // A range that does not fit gives an empty text, not an error. A negative end is caught by the
  // comparison with start, which is known to be at least 0 by then. The iterators below rely on
  // these checks.
  if (*start < 0 || *start >= length || (*end != 0 && *end <= *start) || to > length) return Value(std::string());
  return Value(FromRunes(Runes32(runes.begin() + *start, runes.begin() + to)));
}

// The count comes before the text. Its sign and size are not checked here but handed to RepeatText
// with the call's name.
base::Result<Value> StringRepeat(const FunctionCall& call) {
  auto count = WholeArg(call, 0);
  if (!count.ok()) return count.error();
  auto text = TextArg(call, 1);
  if (!text.ok()) return text.error();
  return RepeatText(call.name, *text, *count);
}

base::Result<Value> StringSnakeCase(const FunctionCall& call) {
  return WithText(call, 0, [](const std::string& text) {
    std::string out;
    for (const Runes32& word : SnakeWords(Runes(text))) {
      // Words are never empty, so out is empty only before the first one and no underscore leads
      // the result.
      if (!out.empty()) out += '_';
      for (char32_t rune : word) AppendRune(LowerRune(rune), out);
    }
    return out;
  });
}

base::Result<Value> StringCamelCase(const FunctionCall& call) {
  return WithText(call, 0, [](const std::string& t) { return JoinCased(t, false); });
}

base::Result<Value> StringPascalCase(const FunctionCall& call) {
  return WithText(call, 0, [](const std::string& t) { return JoinCased(t, true); });
}

base::Result<Value> StringReverse(const FunctionCall& call) {
  // Reverses code points instead of bytes, since turning the bytes round would break characters of
  // more than one byte.
  return WithText(call, 0, [](const std::string& text) {
    Runes32 runes = Runes(text);
    std::reverse(runes.begin(), runes.end());
    return FromRunes(runes);
  });
}

}  // namespace zorv::tmpl
