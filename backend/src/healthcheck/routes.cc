/*
 * Binds the socket handler to its log and setup and registers it for GET, the method of a
 * WebSocket upgrade request.
 */
#include "healthcheck/routes.h"

#include "healthcheck/healthcheck.h"

namespace zorv::healthcheck {

void AddRoutes(feature::Routes& routes, const logging::Logger& log, const websocketutil::SocketSetup& sockets) {
  routes.Add({
      {"GET", "/api/healthcheck", feature::Bind(Healthcheck, log, sockets)},
  });
}

}  // namespace zorv::healthcheck
