#include "healthcheck/routes.h"

#include "healthcheck/healthcheck.h"

namespace zorv::healthcheck {

void AddRoutes(feature::Routes& routes, const logging::Logger& log) {
  routes.Add({
      {"GET", "/api/healthcheck",
       [log](httputil::ResponseWriter& w, httputil::Request& r) { HealthcheckHandler(log, w, r); }},
  });
}

}  // namespace zorv::healthcheck
