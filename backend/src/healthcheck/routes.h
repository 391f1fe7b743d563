/*
 * Declares the function through which the feature's start code registers its one route.
 */
#pragma once

#include "feature/routes.h"
#include "logging/logger.h"
#include "websocketutil/accept.h"

namespace zorv::healthcheck {

void AddRoutes(feature::Routes& routes, const logging::Logger& log, const websocketutil::SocketSetup& sockets);

}  // namespace zorv::healthcheck
