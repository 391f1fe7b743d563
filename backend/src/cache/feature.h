// The cache feature: the route that empties one connection's cache.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::cache {

// Adds the routes over services.cache. Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::cache
