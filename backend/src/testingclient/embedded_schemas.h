// The testing client's JSON Schemas as the build embeds them from schemas/:
// "manifest" and "collection".
#pragma once

#include <cstddef>

#include "base/embedded_file.h"

namespace zorv::testingclient {

extern const base::EmbeddedFile kEmbeddedSchemas[];
extern const size_t kEmbeddedSchemaCount;

}  // namespace zorv::testingclient
