// The stream feature: administration of a connection's JetStream streams,
// their consumers and per-stream settings.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::stream {

// Builds the StreamService over the connection manager, the database and
// the cache, adds the stream, consumer and settings routes and publishes the
// service in services.published for the features started later (key-value
// buckets). Fails, adding nothing, with "failed to initialize global settings
// service: ..." when the global settings cannot be read or written.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::stream
