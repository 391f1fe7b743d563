/*
 * Empties one selector's store on request and answers 204, also when the selector has no store.
 */
#include "cache/routes.h"

#include <functional>

namespace zorv::cache {
namespace {

// Query connectionID; 204.
void ClearCache(Cache& cache, httputil::ResponseWriter& w, httputil::Request& r) {
  cache.Clear(r.Query("connectionID"));
  w.WriteHeader(204);
}

}  // namespace

void AddRoutes(feature::Routes& routes, Cache& cache) {
  // std::ref is needed because Cache cannot be copied; the cache must outlive the routes.
  routes.Add({
      {"PUT", "/api/cache/clear", feature::Bind(ClearCache, std::ref(cache))},
  });
}

}  // namespace zorv::cache
