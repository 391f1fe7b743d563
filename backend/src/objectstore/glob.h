// Glob patterns of the list searches: `*` any run of characters, `?` one
// character, bracket classes ([abc], [a-z], [!abc]), brace alternatives
// ({a,b}, nestable) and `\` escaping the next character. No character is a
// separator, so `*` also crosses "/" and ".".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace re2 {
class RE2;
}

namespace zorv::objectstore {

class Glob {
 public:
  // Fails for an unclosed class or brace group.
  static base::Result<Glob> Compile(std::string_view pattern);

  // The whole text must match; texts are UTF-8 and `?` takes one code point.
  bool Matches(std::string_view text) const;

 private:
  explicit Glob(std::shared_ptr<const re2::RE2> regex) : regex_(std::move(regex)) {}
  std::shared_ptr<const re2::RE2> regex_;
};

// The regular expression (RE2 syntax) a glob compiles to.
base::Result<std::string> GlobToRegex(std::string_view pattern);

}  // namespace zorv::objectstore
