#include "healthcheck/healthcheck.h"

namespace zorv::healthcheck {

void HealthcheckHandler(httputil::ResponseWriter& w, httputil::Request& r) {}

void Register(httputil::Router& api) { api.Get("/healthcheck", HealthcheckHandler); }

}  // namespace zorv::healthcheck
