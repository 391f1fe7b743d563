// The checks that follow the schema on the decoded records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/env.h"
#include "testingclient/manifest.h"

namespace zorv::testingclient {

struct ValidationContext {
  platform::Env& env;     // payload files are looked for through it
  std::string base_path;  // the collection folder; payload files resolve inside it
  std::string current_file;
};

struct SemanticValidationError {
  std::string yaml_path;  // dotted, as spec.subject.fromString
  std::string message;
  std::optional<base::Error> err;

  // "at \"path\": message[: err]" ("at root: ..." without a path).
  std::string Text() const;
};

using SemanticErrors = std::vector<SemanticValidationError>;

SemanticErrors Validate(const PublishSpec& spec, const ValidationContext& context, const std::string& path);
SemanticErrors Validate(const RequestSpec& spec, const ValidationContext& context, const std::string& path);
SemanticErrors Validate(const SubscribeSpec& spec, const ValidationContext& context, const std::string& path);
// The checks of the manifest's `spec` section, under the path "spec".
SemanticErrors Validate(const TestingClientManifest& manifest, const ValidationContext& context);

// A literal subject: dot-separated tokens, none empty, without white space,
// control characters, '*' or '>'.
bool IsValidSubject(const std::string& subject);

}  // namespace zorv::testingclient
