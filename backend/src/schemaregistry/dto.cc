/*
 * Turns search and validation results into JSON objects whose keys keep their insertion order.
 */
#include "schemaregistry/dto.h"

namespace zorv::schemaregistry {

nlohmann::ordered_json SchemaSearchResponseToDTO(const std::vector<std::string>& names) {
  nlohmann::ordered_json dto = nlohmann::ordered_json::object();
  // An empty vector would convert to [], so null is chosen explicitly to keep the documented form.
  dto["schemas"] = names.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(names);
  return dto;
}

nlohmann::ordered_json ValidateSchemaResponseToDTO(const ValidationResult& result) {
  nlohmann::ordered_json dto = nlohmann::ordered_json::object();
  dto["valid"] = result.valid;
  if (!result.errors.empty()) dto["errors"] = result.errors;
  return dto;
}

}  // namespace zorv::schemaregistry
