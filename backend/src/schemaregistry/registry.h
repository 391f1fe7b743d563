// The closed set of NATS API schemas the backend carries. Names are looked
// up in that set only, never turned into file paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorv::schemaregistry {

// Every schema name, sorted.
const std::vector<std::string>& SchemaNames();

// The schema's JSON text as published. A name outside "io.nats." fails
// with `unsupported schema type "<name>"`, an unknown one with
// `schema "<name>": file does not exist`; both of kind kNotFound.
base::Result<std::string_view> SchemaText(std::string_view name);

// The names a regular expression matches anywhere in them, sorted; an
// empty expression matches every name. Fails when it does not compile.
base::Result<std::vector<std::string>> SearchSchemas(std::string_view expression);

}  // namespace zorv::schemaregistry
