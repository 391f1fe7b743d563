// The account information feature: what the connected user may know about
// its own account.
#pragma once

#include "base/error.h"
#include "connection/active_connection_manager.h"
#include "feature/routes.h"
#include "feature/services.h"
#include "logging/logger.h"

namespace zorv::accountinfo {

// Adds the route over services.connection_manager. Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

// The routes over a given manager (routes.cc).
void AddRoutes(feature::Routes& routes, connection::ActiveConnectionManager& manager,
               const logging::Logger& log);

}  // namespace zorv::accountinfo
