// NATS micro services of a connection: the names list and, per service,
// the ping, info and statistics replies of its running instances.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::microservices {

// Adds the routes over services.connection_manager and cache. Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::microservices
