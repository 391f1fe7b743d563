/*
 * Declares how the account information route is added; the manager must outlive the added routes.
 */
#pragma once

#include "connection/active_connection_manager.h"
#include "feature/routes.h"
#include "logging/logger.h"

namespace zorv::accountinfo {

void AddRoutes(feature::Routes& routes, connection::ActiveConnectionManager& manager,
               const logging::Logger& log);

}  // namespace zorv::accountinfo
