// Reading YAML text from outside safely: yaml-cpp accepts repeated keys and
// shares aliased nodes, and its nodes cost far more than the text that
// makes them, so a document is checked before anyone walks it. A text
// longer than kMaxYamlBytes, more than kMaxYamlNodes nodes, nesting deeper
// than kMaxYamlDepth (all three found before a node is built), repeated keys
// and aliases that expand beyond what the text itself could hold (the
// "billion laughs" form) are refused with an error instead of exhausting
// memory and time.
#pragma once

#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.h"

namespace zorv::testingclient {

inline constexpr int kMaxYamlDepth = 64;
// The largest manifest or configuration file read (20 MiB).
inline constexpr size_t kMaxYamlBytes = size_t{20} << 20;
// Scalars, lists and mappings of one document, keys and aliases included.
// A manifest needs a few hundred.
inline constexpr size_t kMaxYamlNodes = 50'000;

// The first document of text, checked as above. An empty text (or one of
// comments only) gives a null node. Errors read like the YAML reader's:
// "yaml: line 3: ...".
base::Result<YAML::Node> LoadYaml(std::string_view text);

// The value of a plain (unquoted, untagged) scalar by the YAML 1.2 core
// schema: null, a boolean, an integer, a float, or else the text.
nlohmann::json ResolvePlainScalar(const std::string& text);

// The value of any scalar node: quoted and !!str-tagged scalars are texts.
nlohmann::json ScalarValue(const YAML::Node& node);

// The generic value of a checked node: mappings become objects (keys by
// their text), lists arrays, scalars as ScalarValue.
nlohmann::json YamlToJson(const YAML::Node& node);
// The same with the keys of mappings in the order of the text.
nlohmann::ordered_json YamlToOrderedJson(const YAML::Node& node);

// The value under key when node is a mapping that holds it, else an
// undefined node. (yaml-cpp's own lookup gives a node that throws when
// asked anything but IsDefined.)
YAML::Node MapChild(const YAML::Node& node, const char* key);

// 1-based line of the node in its text.
int YamlLine(const YAML::Node& node);

}  // namespace zorv::testingclient
