// The health check feature: the backend health socket.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::healthcheck {

// Adds the route. Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::healthcheck
