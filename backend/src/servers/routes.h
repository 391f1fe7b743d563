/*
 * Declares the single entry point that registers the HTTP routes of the servers.
 */
#pragma once

#include <memory>

#include "activity/activity_manager.h"
#include "feature/routes.h"
#include "logging/logger.h"
#include "servers/server_service.h"
#include "servers/stats_watch.h"
#include "websocketutil/accept.h"

namespace zorv::servers {

// The routes refer to activities without owning it, so it must outlive them; service and watches
// are shared.
void AddRoutes(feature::Routes& routes, std::shared_ptr<ServerService> service,
               std::shared_ptr<StatsWatches> watches, activity::ActivityManager& activities,
               const logging::Logger& log, const websocketutil::SocketSetup& sockets);

}  // namespace zorv::servers
