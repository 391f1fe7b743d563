// The key-value feature: the buckets of a connection, their configuration,
// keys and values, and live watches of their changes.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::kv {

// Builds the service over the shared connection manager, activity manager
// and cache, keeps the published stream service, and adds the routes.
// Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::kv
