// NATS subject matching with the wildcards `*` and `>`, and subject mapping
// into a destination template with {{function(...)}} calls and $N
// references (the forms a stream's republish configuration uses).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"

namespace zorv::natsutil {

struct ParsedPattern {
  std::string pattern;
  std::vector<int> wildcard_positions;  // 1-based positions of `*` tokens
  bool has_multi_wildcard = false;      // last token is `>`
  std::vector<std::string> parts;
};

base::Result<ParsedPattern> ParseSourcePattern(const std::string& pattern);

struct SubjectMatch {
  bool matched = false;
  // The tokens the wildcards took, in order; `>` takes the rest joined by ".".
  std::vector<std::string> tokens;
};

// `>` needs at least one token: "orders" does not match "orders.>".
base::Result<SubjectMatch> MatchSubject(const std::string& subject, const std::string& pattern);

struct TemplateFunction {
  std::string type;  // lower case: wildcard, split, slicefromleft, ...
  int position = 0;
  std::vector<std::variant<int64_t, std::string>> parameters;
  std::string raw_text;  // "{{...}}" exactly as in the template
};

class SubjectMapper {
 public:
  static base::Result<SubjectMapper> New(const std::string& source_pattern,
                                         const std::string& destination_template);

  base::Result<std::string> Transform(const std::string& subject) const;

  const std::string& source_pattern() const { return source_pattern_; }
  const std::string& destination_template() const { return destination_template_; }

 private:
  std::string source_pattern_;
  std::string destination_template_;
  std::vector<TemplateFunction> functions_;
};

inline base::Result<SubjectMapper> NewSubjectMapper(const std::string& source_pattern,
                                                    const std::string& destination_template) {
  return SubjectMapper::New(source_pattern, destination_template);
}

// Parses the {{...}} functions of a template, in order.
base::Result<std::vector<TemplateFunction>> ParseTemplateFunctions(const std::string& text);

// Runs one function on the wildcard tokens.
base::Result<std::string> ExecuteTemplateFunction(const TemplateFunction& function,
                                                  const std::vector<std::string>& tokens);

}  // namespace zorv::natsutil
