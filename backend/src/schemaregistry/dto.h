// The JSON views of the schema search and of a validation.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "schemaregistry/validate.h"

namespace zorv::schemaregistry {

// {"schemas": [...]}, null when nothing matched.
nlohmann::ordered_json SchemaSearchResponseToDTO(const std::vector<std::string>& names);
// {"valid", "errors"} with errors left out when there are none.
nlohmann::ordered_json ValidateSchemaResponseToDTO(const ValidationResult& result);

}  // namespace zorv::schemaregistry
