// The connection feature: the connection list and records, connect and
// disconnect, NATS CLI context lookups and the connection-status socket.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::connection {

// Adds the routes over services.connection_records and
// services.connection_manager (see connection/services.h). Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::connection
