// The NATS API schemas as the build embeds them (embed_schemas.cmake).
#pragma once

#include <cstddef>

namespace zorv::schemaregistry {

struct EmbeddedSchema {
  const char* name;  // "io.nats.jetstream.api.v1.stream_configuration"
  const char* text;  // the file's JSON text unchanged
};

extern const EmbeddedSchema kEmbeddedSchemas[];
extern const size_t kEmbeddedSchemaCount;

}  // namespace zorv::schemaregistry
