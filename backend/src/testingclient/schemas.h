// The two JSON Schemas of the testing client (draft-07, carried inside the
// backend): the manifest schema and the collection configuration schema,
// each compiled once per process on first use.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace valijson {
class Schema;
}

namespace zorv::testingclient {

inline constexpr std::string_view kManifestSchemaName = "testingclient_manifest.json";
inline constexpr std::string_view kCollectionSchemaName = "testingclient_collection.json";

// Texts checked against a pattern may not be longer than this: the
// validator's regular expressions recurse once per character.
inline constexpr size_t kMaxPatternTextBytes = 4096;

// One place of a document that failed, with what is wrong there.
struct SchemaViolation {
  std::string path;  // JSON pointer: "#" for the whole document, else "/spec/count"
  std::vector<std::string> messages;
};

// The compiled schema, or the error of the one compilation attempt.
base::Result<const valijson::Schema*> GetCompiledSchema();
base::Result<const valijson::Schema*> GetCompiledCollectionSchema();

// Checks document against schema. An empty list means valid; an error
// means the validator itself failed.
base::Result<std::vector<SchemaViolation>> ValidateAgainst(const valijson::Schema& schema,
                                                           const nlohmann::json& document);

// "path: message; path: message" of the violations.
std::string ViolationsText(const std::vector<SchemaViolation>& violations);

}  // namespace zorv::testingclient
