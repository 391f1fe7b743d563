// The HTTP face of the connections: the connection list and records,
// connect and disconnect, NATS CLI context lookups and the connection-status
// socket.
#pragma once

#include "connection/active_connection_manager.h"
#include "connection/records.h"
#include "httputil/http.h"
#include "logging/logger.h"

namespace zorv::connection {

// Registers the routes on the /api router and on the per-connection router
// (/api/connections/{connectionID}). records and manager outlive the routers.
void RegisterConnectionRoutes(httputil::Router& api, httputil::Router& per_connection,
                              ConnectionRecords& records, ConnectionManagerControl& manager,
                              const logging::Logger& log);

}  // namespace zorv::connection
