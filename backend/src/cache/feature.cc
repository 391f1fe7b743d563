/*
 * Adds the cache routes over the shared cache, which must not be null.
 */
#include "cache/feature.h"

#include "cache/routes.h"

namespace zorv::cache {

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  AddRoutes(routes, *services.cache);
  return base::Ok();
}

}  // namespace zorv::cache
