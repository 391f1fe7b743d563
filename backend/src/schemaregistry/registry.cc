/*
 * Serves the embedded schemas from a map built on first use, from which the sorted name list is
 * derived. Lookups and searches read these two and never change them.
 */
#include "schemaregistry/registry.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>

#include "base/ascii.h"
#include "schemaregistry/embedded_schemas.h"

namespace zorv::schemaregistry {
namespace {

const std::map<std::string, std::string_view, std::less<>>& SchemasByName() {
  // Allocated once and never freed, so references and views handed out stay valid until the
  // process ends. The transparent std::less<> lets find take a string_view without building a
  // string.
  static const auto* schemas = [] {
    auto* map = new std::map<std::string, std::string_view, std::less<>>();
    for (size_t i = 0; i < kEmbeddedSchemaCount; ++i) {
      map->emplace(kEmbeddedSchemas[i].name, kEmbeddedSchemas[i].text);
    }
    return map;
  }();
  return *schemas;
}

}  // namespace

const std::vector<std::string>& SchemaNames() {
  static const auto* names = [] {
    auto* list = new std::vector<std::string>();
    // The map iterates in key order, which is what makes this list and every search result sorted.
    for (const auto& [name, text] : SchemasByName()) list->push_back(name);
    return list;
  }();
  return *names;
}

base::Result<std::string_view> SchemaText(std::string_view name) {
  if (name.rfind("io.nats.", 0) != 0) {
    return base::Error("unsupported schema type " + base::Quote(name), base::ErrorKind::kNotFound);
  }
  const auto& schemas = SchemasByName();
  auto it = schemas.find(name);
  if (it == schemas.end()) {
    return base::Error("schema " + base::Quote(name) + ": file does not exist", base::ErrorKind::kNotFound);
  }
  return it->second;
}

base::Result<std::vector<std::string>> SearchSchemas(std::string_view expression) {
  RE2::Options options;
  // Callers supply the expression, so a bad one is reported in the result and not in RE2's log.
  options.set_log_errors(false);
  // "." matches any name with at least one character.
  RE2 pattern(expression.empty() ? std::string(".") : std::string(expression), options);
  if (!pattern.ok()) return base::Error("invalid search expression: " + pattern.error());
  std::vector<std::string> matches;
  for (const auto& name : SchemaNames()) {
    if (RE2::PartialMatch(name, pattern)) matches.push_back(name);
  }
  return matches;
}

}  // namespace zorv::schemaregistry
