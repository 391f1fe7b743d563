// The NATS API schemas as the build embeds them from nats/schemas.
#pragma once

#include <cstddef>

#include "base/embedded_file.h"

namespace zorv::schemaregistry {

// Named as "io.nats.jetstream.api.v1.stream_configuration".
extern const base::EmbeddedFile kEmbeddedSchemas[];
extern const size_t kEmbeddedSchemaCount;

}  // namespace zorv::schemaregistry
