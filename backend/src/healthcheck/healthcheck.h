// The backend health socket: the web UI keeps it open to know the backend is
// alive. It sends nothing; its content is its open state and the pings.
#pragma once

#include "httputil/http.h"

namespace zorv::healthcheck {

// GET /healthcheck under /api. Logs to logging::Default().
void HealthcheckHandler(httputil::ResponseWriter& w, httputil::Request& r);

// Registers GET /healthcheck on the /api router.
void Register(httputil::Router& api);

}  // namespace zorv::healthcheck
