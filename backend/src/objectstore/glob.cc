/*
 * Translates a glob into an RE2 expression in one pass from left to right, then compiles it for
 * matching whole texts. Characters without a glob meaning are quoted, so regex syntax in a pattern
 * stays literal: "{a,b}*.txt" becomes "(?:a|b)(?s:.*)\.txt". A bracket class is translated by
 * AppendClass, which moves the shared position past it.
 */
#include "objectstore/glob.h"

#include <re2/re2.h>

namespace zorv::objectstore {
namespace {

// Works byte by byte even for UTF-8, as QuoteMeta leaves bytes from 0x80 up as they are.
std::string Quote(char c) { return RE2::QuoteMeta(std::string(1, c)); }

// A bracket class from just after "[" to its "]"; `at` ends after the "]".
base::Status AppendClass(std::string_view pattern, size_t& at, std::string& out) {
  std::string members;
  if (at < pattern.size() && pattern[at] == '!') {
    members += '^';
    ++at;
  }
  // A "]" in first place is a member and does not close the class: "[]a]" matches "]" or "a".
  bool first = true;
  for (; at < pattern.size(); ++at) {
    char c = pattern[at];
    if (c == ']' && !first) {
      ++at;
      if (members.empty() || members == "^") return base::Error("empty character class in glob pattern");
      out += "[" + members + "]";
      return base::Ok();
    }
    first = false;
    if (c == '\\' && at + 1 < pattern.size()) c = pattern[++at];
    // A hyphen makes a range only between two members; in "[a-]" or "[!-a]" it is escaped and
    // stands for itself.
    if (c == '-' && !members.empty() && members != "^" && at + 1 < pattern.size() && pattern[at + 1] != ']') {
      members += '-';
    } else if (c == '\\' || c == ']' || c == '[' || c == '^' || c == '-') {
      // Escaping "[" also keeps RE2 from reading "[:alpha:]" inside a class as a named class.
      members += std::string("\\") + c;
    } else {
      members += c;
    }
  }
  return base::Error("unclosed character class in glob pattern");
}

}  // namespace

base::Result<std::string> GlobToRegex(std::string_view pattern) {
  std::string out;
  int open_braces = 0;
  for (size_t at = 0; at < pattern.size();) {
    char c = pattern[at++];
    switch (c) {
      case '*':
        // The s flag lets the dot match a newline too.
        out += "(?s:.*)";
        break;
      case '?':
        out += "(?s:.)";
        break;
      case '[':
        if (base::Status status = AppendClass(pattern, at, out); !status.ok()) return status.error();
        break;
      case '{':
        ++open_braces;
        out += "(?:";
        break;
      case '}':
        // Without an open group a "}" is plain text, as is a comma.
        if (open_braces == 0) {
          out += Quote(c);
        } else {
          --open_braces;
          out += ")";
        }
        break;
      case ',':
        out += open_braces > 0 ? std::string("|") : Quote(c);
        break;
      case '\\':
        // A backslash at the very end has nothing to escape and matches itself.
        out += at < pattern.size() ? Quote(pattern[at++]) : Quote(c);
        break;
      default:
        out += Quote(c);
    }
  }
  if (open_braces > 0) return base::Error("unclosed brace group in glob pattern");
  return out;
}

base::Result<Glob> Glob::Compile(std::string_view pattern) {
  auto regex = GlobToRegex(pattern);
  if (!regex.ok()) return regex.error();
  RE2::Options options;
  options.set_log_errors(false);
  auto compiled = std::make_shared<const RE2>(*regex, options);
  if (!compiled->ok()) return base::Error("invalid glob pattern: " + compiled->error());
  return Glob(std::move(compiled));
}

bool Glob::Matches(std::string_view text) const {
  // FullMatch anchors both ends, so "a*" does not match "ba".
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *regex_);
}

}  // namespace zorv::objectstore
