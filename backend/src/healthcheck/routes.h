#pragma once

#include "feature/routes.h"
#include "logging/logger.h"

namespace zorv::healthcheck {

void AddRoutes(feature::Routes& routes, const logging::Logger& log);

}  // namespace zorv::healthcheck
