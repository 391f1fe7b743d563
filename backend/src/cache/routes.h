/*
 * Declares the registration of the cache clearing route over the caller's cache.
 */
#pragma once

#include "cache/cache.h"
#include "feature/routes.h"

namespace zorv::cache {

void AddRoutes(feature::Routes& routes, Cache& cache);

}  // namespace zorv::cache
