/*
 * Rewrites subjects from a source pattern with wildcards to a destination template.
 * SubjectMapper::New checks the pattern and parses the template's {{...}} functions once;
 * Transform then matches a subject, which yields the captured tokens, runs the functions on them
 * and finally fills in the $n references. Functions and references number the captures from 1, not
 * the tokens of the subject. With pattern "orders.*.>" and template "new.$2.{{left(1,2)}}",
 * subject "orders.europe.a.b" captures "europe" and "a.b" and becomes "new.a.b.eu".
 */
#include "natsutil/subject_mapper.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <random>

#include "base/ascii.h"
#include "base/mutex.h"
#include "base/numbers.h"

namespace zorv::natsutil {
namespace {

// Keeps empty pieces, so n separators give n + 1 pieces: "a..b" gives "a", "" and "b", and an
// empty text gives one empty piece.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    size_t end = text.find(sep, pos);
    if (end == std::string::npos) {
      out.push_back(text.substr(pos));
      return out;
    }
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

std::string Join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Puts a in place of the first "%s". The text of a is not read as a format, so percent signs in it
// do no harm.
std::string Format(const char* format, const std::string& a) {
  std::string out = format;
  size_t pos = out.find("%s");
  if (pos != std::string::npos) out.replace(pos, 2, a);
  return out;
}

// A whole decimal number with an optional sign that fits 64 bits.
bool ParseInt(const std::string& text, int64_t& value) {
  const std::optional<int64_t> parsed = base::ParseInt64(text);
  if (parsed) value = *parsed;
  return parsed.has_value();
}

// The finder takes what stands between double braces; the anchored expressions then test that text
// in lower case. They allow no blanks around the name or the first number, so "{{ left(1,2) }}" is
// an unknown function.
struct Expressions {
  RE2 finder{R"(\{\{([^}]+)\}\})"};
  RE2 reference{R"(\$(\d+))"};
  RE2 wildcard{R"(^wildcard\((\d+)\)$)"};
  // The separator is exactly one character, which may itself be a comma, as in split(1,,).
  RE2 split{R"(^split\((\d+),(.)\)$)"};
  RE2 slice_left{R"(^slicefromleft\((\d+),(\d+)\)$)"};
  RE2 slice_right{R"(^slicefromright\((\d+),(\d+)\)$)"};
  RE2 split_left{R"(^splitfromleft\((\d+),(\d+)\)$)"};
  RE2 split_right{R"(^splitfromright\((\d+),(\d+)\)$)"};
  RE2 left{R"(^left\((\d+),(\d+)\)$)"};
  RE2 right{R"(^right\((\d+),(\d+)\)$)"};
  RE2 random{R"(^random\((\d+)\)$)"};
  RE2 partition{R"(^partition\((\d+),(.+)\)$)"};
};

// The expressions are compiled on the first call and shared from then on; initialising a
// function-local static is thread-safe, and so is matching with a const RE2.
const Expressions& Re() {
  static const Expressions expressions;
  return expressions;
}

// The two-number forms: (regex, type, error of the first, error of the second).
struct PairForm {
  const RE2* re;
  const char* type;
  const char* first_error;
  const char* second_error;
};

// Tries the forms one after another and returns the first that fits, with its numbers and any
// separator in parameters. Only the syntax is checked here; whether an index exists depends on the
// captures and is left to ExecuteTemplateFunction.
base::Result<TemplateFunction> ParseFunction(const std::string& inner, const std::string& raw) {
  const Expressions& re = Re();
  std::string text = inner;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  TemplateFunction fn;
  fn.raw_text = raw;
  std::string a, b;
  int64_t x = 0, y = 0;

  if (RE2::FullMatch(text, re.wildcard, &a)) {
    // The expression admits digits only, so this fails just for numbers beyond 64 bits.
    if (!ParseInt(a, x)) return base::Error(Format("invalid wildcard index: %s", a));
    fn.type = "wildcard";
    fn.parameters = {x};
    return fn;
  }
  if (RE2::FullMatch(text, re.split, &a, &b)) {
    if (!ParseInt(a, x)) return base::Error(Format("invalid split index: %s", a));
    fn.type = "split";
    fn.parameters = {x, b};
    return fn;
  }
  // These forms differ only in name and error texts: slicefromleft(1,3) becomes type
  // "slicefromleft" with parameters {1, 3}.
  const PairForm pair_forms[] = {
      {&re.slice_left, "slicefromleft", "invalid slice index: %s", "invalid slice count: %s"},
      {&re.slice_right, "slicefromright", "invalid slice index: %s", "invalid slice count: %s"},
      {&re.split_left, "splitfromleft", "invalid splitfromleft index: %s",
       "invalid splitfromleft position: %s"},
      {&re.split_right, "splitfromright", "invalid splitfromright index: %s",
       "invalid splitfromright position: %s"},
      {&re.left, "left", "invalid left index: %s", "invalid left length: %s"},
      {&re.right, "right", "invalid right index: %s", "invalid right length: %s"},
  };
  for (const auto& form : pair_forms) {
    if (RE2::FullMatch(text, *form.re, &a, &b)) {
      if (!ParseInt(a, x)) return base::Error(Format(form.first_error, a));
      if (!ParseInt(b, y)) return base::Error(Format(form.second_error, b));
      fn.type = form.type;
      fn.parameters = {x, y};
      return fn;
    }
  }
  if (RE2::FullMatch(text, re.random, &a)) {
    if (!ParseInt(a, x)) return base::Error(Format("invalid random max: %s", a));
    // RandomBelow draws from 0 to max - 1, a range that is empty for 0.
    if (x == 0) return base::Error("random max must be positive");
    fn.type = "random";
    fn.parameters = {x};
    return fn;
  }
  if (RE2::FullMatch(text, re.partition, &a, &b)) {
    if (!ParseInt(a, x)) return base::Error(Format("invalid partition count: %s", a));
    // The count is the divisor of the modulo in ExecuteTemplateFunction, so 0 must not get
    // through.
    if (x == 0) return base::Error("partition count must be positive");
    fn.type = "partition";
    fn.parameters = {x};
    // Parameter 0 is the partition count and the token indexes follow from 1 on. Blanks around an
    // index are dropped: partition(10,1, 2) gives {10, 1, 2}.
    for (const std::string& piece : Split(b, ',')) {
      int64_t index = 0;
      if (!ParseInt(std::string(base::TrimSpace(piece)), index)) {
        return base::Error(Format("invalid partition token: %s", piece));
      }
      fn.parameters.emplace_back(index);
    }
    return fn;
  }
  return base::Error(Format("unknown template function: %s", inner));
}

// Neither the position nor the kind is checked gracefully: i must exist, and std::get throws if
// the parameter is a string. ParseFunction builds the lists that satisfy this.
int64_t IntParam(const TemplateFunction& fn, size_t i) { return std::get<int64_t>(fn.parameters[i]); }

// Indexes run from 1 to count. This has to pass before a capture is looked up, because that lookup
// has no bounds check.
base::Status CheckIndex(const char* name, int64_t index, size_t count) {
  if (index < 1 || index > static_cast<int64_t>(count)) {
    return base::Error(std::string(name) + " index " + std::to_string(index) + " out of bounds (have " +
                       std::to_string(count) + " tokens)");
  }
  return base::Ok();
}

// Cuts pieces of n bytes from the left, so a short remainder comes last: "abcdefgh" with 3 gives
// "abc.def.gh". A size of 0, or one that covers the token, leaves it whole.
std::string SliceFromLeft(const std::string& token, int64_t n) {
  if (n <= 0 || n >= static_cast<int64_t>(token.size())) return token;
  std::vector<std::string> pieces;
  for (size_t pos = 0; pos < token.size(); pos += static_cast<size_t>(n)) {
    pieces.push_back(token.substr(pos, static_cast<size_t>(n)));
  }
  return Join(pieces, ".");
}

std::string SliceFromRight(const std::string& token, int64_t n) {
  if (n <= 0 || n >= static_cast<int64_t>(token.size())) return token;
  std::vector<std::string> pieces;
  size_t size = static_cast<size_t>(n);
  // The remainder goes first here, so the later pieces are full: "abcdefgh" with 3 has 8 % 3 = 2
  // and gives "ab.cde.fgh".
  size_t first = token.size() % size;
  if (first > 0) pieces.push_back(token.substr(0, first));
  for (size_t pos = first; pos < token.size(); pos += size) pieces.push_back(token.substr(pos, size));
  return Join(pieces, ".");
}

// 32-bit FNV-1a; the multiplication is meant to wrap modulo 2^32. Partition numbers derive from
// this value, so changing it would move subjects to other partitions.
uint32_t Fnv1a(const std::string& data) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : data) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

// Needs max of at least 1, which ParseFunction ensures. The generator is shared by all callers, so
// seeding and drawing happen under one lock.
int64_t RandomBelow(int64_t max) {
  static base::Mutex mu;
  static std::mt19937_64 generator GUARDED_BY(mu);
  base::MutexLock lock(mu);
  generator.seed(static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch() /
                                       std::chrono::nanoseconds(1)));
  // Both ends of the distribution are inclusive, hence max - 1: random(3) gives 0, 1 or 2.
  std::uniform_int_distribution<int64_t> dist(0, max - 1);
  return dist(generator);
}

}  // namespace

// Splits a pattern at its dots and notes the wildcards, with positions counted from 1: "a.*.b.>"
// gives wildcard position 2 and has_multi_wildcard. An empty token is not refused.
base::Result<ParsedPattern> ParseSourcePattern(const std::string& pattern) {
  if (pattern.empty()) return base::Error("empty source pattern");
  ParsedPattern parsed;
  parsed.pattern = pattern;
  parsed.parts = Split(pattern, '.');
  for (size_t i = 0; i < parsed.parts.size(); ++i) {
    const std::string& token = parsed.parts[i];
    if (token == "*") parsed.wildcard_positions.push_back(static_cast<int>(i + 1));
    if (token == ">") {
      if (i + 1 != parsed.parts.size()) {
        return base::Error("multi-token wildcard '>' must be at the end of pattern");
      }
      parsed.has_multi_wildcard = true;
    }
  }
  // This counts characters rather than tokens, so it also refuses "a>.b>", whose tokens the loop
  // takes as literals.
  if (std::count(pattern.begin(), pattern.end(), '>') > 1) {
    return base::Error("multiple multi-token wildcards '>' not allowed");
  }
  return parsed;
}

// No match is a successful result with matched false; an error means that the pattern itself is
// invalid. Each "*" captures one token and a final ">" captures the rest as a single one.
base::Result<SubjectMatch> MatchSubject(const std::string& subject, const std::string& pattern) {
  SubjectMatch result;
  if (subject.empty()) return result;
  // An identical subject matches without the pattern being parsed and captures nothing, so a
  // template function that needs a capture then fails its index check.
  if (subject == pattern) {
    result.matched = true;
    return result;
  }
  auto parsed = ParseSourcePattern(pattern);
  if (!parsed.ok()) return parsed.error();
  std::vector<std::string> tokens = Split(subject, '.');
  const auto& parts = parsed->parts;
  size_t fixed = parsed->has_multi_wildcard ? parts.size() - 1 : parts.size();
  // A ">" stands for at least one token: "a.>" has one fixed part, so "a" does not match while
  // "a.b" and "a.b.c" do.
  if (parsed->has_multi_wildcard ? tokens.size() <= fixed : tokens.size() != fixed) return result;
  for (size_t i = 0; i < fixed; ++i) {
    if (parts[i] == "*") {
      result.tokens.push_back(tokens[i]);
    } else if (parts[i] != tokens[i]) {
      // Captures from the tokens before the mismatch are dropped, so an unmatched result carries
      // none.
      result.tokens.clear();
      return result;
    }
  }
  if (parsed->has_multi_wildcard) {
    // The remaining tokens become one capture with their dots: "a.>" on "a.b.c" captures "b.c".
    std::vector<std::string> rest(tokens.begin() + static_cast<std::ptrdiff_t>(fixed), tokens.end());
    result.tokens.push_back(Join(rest, "."));
  }
  result.matched = true;
  return result;
}

// Lists the functions in the order they stand in the text. Text without any gives an empty list,
// and the first invalid function ends the parse with its error.
base::Result<std::vector<TemplateFunction>> ParseTemplateFunctions(const std::string& text) {
  std::vector<TemplateFunction> out;
  re2::StringPiece input(text);
  re2::StringPiece whole;
  std::string inner;
  const RE2& finder = Re().finder;
  // FindAndConsume moves past each match; the whole match is rebuilt from
  // the position just before it.
  while (true) {
    const char* before = input.data();
    if (!RE2::FindAndConsume(&input, finder, &inner)) break;
    std::string_view consumed(before, static_cast<size_t>(input.data() - before));
    // raw keeps the case as written, because Transform searches the template for exactly this
    // text.
    std::string raw = "{{" + inner + "}}";
    if (consumed.size() < raw.size() || consumed.substr(consumed.size() - raw.size()) != raw) break;
    auto fn = ParseFunction(inner, raw);
    if (!fn.ok()) return fn.error();
    out.push_back(std::move(fn.value()));
  }
  return out;
}

base::Result<std::string> ExecuteTemplateFunction(const TemplateFunction& fn,
                                                  const std::vector<std::string>& tokens) {
  size_t count = tokens.size();
  // Turns an index counted from 1 into a reference to the capture; CheckIndex must have accepted
  // the index first.
  auto token = [&](int64_t index) -> const std::string& { return tokens[static_cast<size_t>(index - 1)]; };
  if (fn.type == "wildcard") {
    if (base::Status status = CheckIndex("wildcard", IntParam(fn, 0), count); !status.ok()) {
      return status.error();
    }
    return token(IntParam(fn, 0));
  }
  if (fn.type == "split") {
    if (base::Status status = CheckIndex("split", IntParam(fn, 0), count); !status.ok()) {
      return status.error();
    }
    const std::string& t = token(IntParam(fn, 0));
    const std::string& sep = std::get<std::string>(fn.parameters[1]);
    // Pieces between separators become tokens of their own: "eu-west-1" split at "-" gives
    // "eu.west.1".
    if (t.find(sep) == std::string::npos) return t;
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (true) {
      size_t end = t.find(sep, pos);
      if (end == std::string::npos) {
        pieces.push_back(t.substr(pos));
        break;
      }
      pieces.push_back(t.substr(pos, end - pos));
      pos = end + sep.size();
    }
    return Join(pieces, ".");
  }
  if (fn.type == "slicefromleft" || fn.type == "slicefromright") {
    if (base::Status status = CheckIndex("slice", IntParam(fn, 0), count); !status.ok()) {
      return status.error();
    }
    const std::string& t = token(IntParam(fn, 0));
    return fn.type == "slicefromleft" ? SliceFromLeft(t, IntParam(fn, 1))
                                      : SliceFromRight(t, IntParam(fn, 1));
  }
  if (fn.type == "splitfromleft" || fn.type == "splitfromright") {
    if (base::Status status = CheckIndex(fn.type.c_str(), IntParam(fn, 0), count); !status.ok()) {
      return status.error();
    }
    const std::string& t = token(IntParam(fn, 0));
    int64_t p = IntParam(fn, 1);
    // A cut at or beyond either end would leave an empty token, so the capture stays whole.
    if (p <= 0 || p >= static_cast<int64_t>(t.size())) return t;
    // The position counts from the named end: for "abcdef" and 2, splitfromleft gives "ab.cdef"
    // and splitfromright "abcd.ef".
    size_t cut = fn.type == "splitfromleft" ? static_cast<size_t>(p) : t.size() - static_cast<size_t>(p);
    return t.substr(0, cut) + "." + t.substr(cut);
  }
  if (fn.type == "left") {
    if (base::Status status = CheckIndex("left", IntParam(fn, 0), count); !status.ok()) return status.error();
    const std::string& t = token(IntParam(fn, 0));
    int64_t n = IntParam(fn, 1);
    // Length 0 gives an empty string, and a length beyond the capture gives all of it.
    if (n <= 0) return std::string();
    if (n < static_cast<int64_t>(t.size())) return t.substr(0, static_cast<size_t>(n));
    return t;
  }
  if (fn.type == "right") {
    if (base::Status status = CheckIndex("right", IntParam(fn, 0), count); !status.ok()) {
      return status.error();
    }
    const std::string& t = token(IntParam(fn, 0));
    int64_t n = IntParam(fn, 1);
    if (n <= 0) return std::string();
    if (n >= static_cast<int64_t>(t.size())) return t;
    return t.substr(t.size() - static_cast<size_t>(n));
  }
  if (fn.type == "random") {
    return std::to_string(RandomBelow(IntParam(fn, 0)));
  }
  if (fn.type == "partition") {
    std::string data;
    // The chosen captures are joined without a separator in the order listed, so partition(10,1,2)
    // and partition(10,2,1) may differ.
    for (size_t i = 1; i < fn.parameters.size(); ++i) {
      int64_t index = IntParam(fn, i);
      if (base::Status status = CheckIndex("partition token", index, count); !status.ok()) {
        return status.error();
      }
      data += token(index);
    }
    uint64_t n = static_cast<uint64_t>(IntParam(fn, 0));
    // The result lies between 0 and n - 1, and equal captures give the same number each time.
    return std::to_string(static_cast<uint64_t>(Fnv1a(data)) % n);
  }
  return base::Error("unknown template function: " + fn.type);
}

// Rejects a bad pattern or function syntax up front. An index beyond the captures, such as
// wildcard(3) for a pattern with one "*", shows up only in Transform.
base::Result<SubjectMapper> SubjectMapper::New(const std::string& source_pattern,
                                               const std::string& destination_template) {
  if (source_pattern.empty()) return base::Error("empty source pattern");
  if (destination_template.empty()) return base::Error("empty destination template");
  if (auto parsed = ParseSourcePattern(source_pattern); !parsed.ok()) {
    return base::Error::Wrap("invalid source pattern", parsed.error());
  }
  auto functions = ParseTemplateFunctions(destination_template);
  if (!functions.ok()) return base::Error::Wrap("invalid destination template", functions.error());
  SubjectMapper mapper;
  mapper.source_pattern_ = source_pattern;
  mapper.destination_template_ = destination_template;
  mapper.functions_ = std::move(functions.value());
  return mapper;
}

// Works on copies and leaves the mapper unchanged. A subject that does not match is an error here,
// unlike in MatchSubject.
base::Result<std::string> SubjectMapper::Transform(const std::string& subject) const {
  auto match = MatchSubject(subject, source_pattern_);
  if (!match.ok()) return match.error();
  if (!match->matched) {
    return base::Error("subject " + base::Quote(subject) + " does not match pattern " +
                       base::Quote(source_pattern_));
  }
  const auto& tokens = match->tokens;
  std::string text = destination_template_;
  for (const auto& fn : functions_) {
    auto value = ExecuteTemplateFunction(fn, tokens);
    if (!value.ok()) {
      return base::Error::Wrap("error executing template function " + base::Quote(fn.raw_text), value.error());
    }
    size_t pos = 0;
    // Replaces all equal copies at once, so two {{random(10)}} in one template show the same
    // number; the second one then finds nothing to replace.
    while ((pos = text.find(fn.raw_text, pos)) != std::string::npos) {
      text.replace(pos, fn.raw_text.size(), *value);
      // Continues behind the inserted value, so a value holding the same text is not replaced
      // again.
      pos += value->size();
    }
  }
  std::string out;
  re2::StringPiece input(text);
  const RE2& reference = Re().reference;
  size_t last = 0;
  re2::StringPiece groups[2];
  while (last <= text.size() && reference.Match(input, last, text.size(), RE2::UNANCHORED, groups, 2)) {
    // The groups point into text, which must stay unchanged during this loop; the result is
    // therefore built in out.
    size_t start = static_cast<size_t>(groups[0].data() - text.data());
    out.append(text, last, start - last);
    int64_t n = 0;
    std::string digits(groups[1].data(), groups[1].size());
    // All digits after the "$" form the number, so $12 means capture 12, not $1 followed by 2. A
    // reference without a capture, such as $0, stays as written.
    if (ParseInt(digits, n) && n >= 1 && n <= static_cast<int64_t>(tokens.size())) {
      out += tokens[static_cast<size_t>(n - 1)];
    } else {
      out.append(groups[0].data(), groups[0].size());
    }
    last = start + groups[0].size();
  }
  // Adds what follows the last reference, or the whole text if there was none.
  out.append(text, std::min(last, text.size()), std::string::npos);
  return out;
}

}  // namespace zorv::natsutil
