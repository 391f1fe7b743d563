#pragma once

#include "activity/activity_manager.h"
#include "feature/routes.h"
#include "logging/logger.h"
#include "websocketutil/accept.h"

namespace zorv::activity {

// log: the records of the activities socket.
void AddRoutes(feature::Routes& routes, ActivityManager& manager, const logging::Logger& log,
               const websocketutil::SocketSetup& sockets);

}  // namespace zorv::activity
