// ValidateAndUnmarshal: everything that is checked about a manifest text,
// in one result that the API sends as it is. The ladder: YAML, the schema,
// decoding into the typed records, the semantic checks, and the compilation
// of the template fields, each template error located at its YAML line.
#pragma once

#include <memory>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/env.h"
#include "testingclient/manifest.h"

namespace zorv::testingclient {

// path: a JSON pointer (schema), a dotted path (semantic checks), a YAML
// path such as $.spec.headers[0].value (templates), or "semantic" or
// "template" for errors of those stages without a place.
struct ValidationError {
  std::string path;
  std::vector<std::string> messages;
};

struct ValidateAndUnmarshalResult {
  std::string general_error;
  bool is_yaml_parsable = false;
  std::string yaml_parse_error;
  bool is_manifest_parsable = false;  // nothing at all was found wrong
  std::vector<ValidationError> validation_errors;
  std::shared_ptr<TestingClientManifest> manifest;
  std::string content;

  // Nothing when the result is clean, else one error joining the YAML
  // error, the general error and every "path: message" with "; ".
  std::optional<base::Error> Error() const;
  // The manifest of a clean result.
  base::Result<std::shared_ptr<TestingClientManifest>> GetManifest() const;
};

// Never fails: every problem is reported in the result. base_path is the
// collection folder (payload files are looked for inside it, through env);
// current_file names the manifest and is not read.
ValidateAndUnmarshalResult ValidateAndUnmarshal(platform::Env& env, std::string_view content,
                                                const std::string& base_path, const std::string& current_file = "");

// The same for a text whose YAML has been read already with LoadYaml
// (root is its document), so that it is not parsed twice.
ValidateAndUnmarshalResult ValidateLoadedYaml(platform::Env& env, const YAML::Node& root, std::string_view content,
                                              const std::string& base_path, const std::string& current_file);

// The manifest of a clean result written out again as YAML (without a zero
// count); nothing when the result is not clean or a text of the manifest is
// not valid UTF-8, which YAML cannot carry unchanged.
std::optional<std::string> RewrittenManifestText(const ValidateAndUnmarshalResult& result);

// The result as the API writes it.
nlohmann::ordered_json ValidationResultToJson(const ValidateAndUnmarshalResult& result);

}  // namespace zorv::testingclient
