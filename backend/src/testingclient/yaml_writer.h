// The one YAML form the testing client writes (collection configuration
// files and manifests): block style, four spaces per level, keys in the
// value's own order, `{}` and `[]` for empty containers, texts quoted only
// where a reader would otherwise take them for something else.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace zorv::testingclient {

// The document text, ending with a line feed.
std::string ToYamlText(const nlohmann::ordered_json& document);

}  // namespace zorv::testingclient
