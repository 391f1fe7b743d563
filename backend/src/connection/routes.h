/*
 * Declares the call that registers the connection and context routes; the records and manager
 * passed in must outlive those routes.
 */
#pragma once

#include "connection/active_connection_manager.h"
#include "connection/records.h"
#include "feature/routes.h"
#include "logging/logger.h"
#include "websocketutil/accept.h"

namespace zorv::connection {

void AddRoutes(feature::Routes& routes, ConnectionRecords& records,
               ConnectionManagerControl& manager, const logging::Logger& log,
               const websocketutil::SocketSetup& sockets);

}  // namespace zorv::connection
