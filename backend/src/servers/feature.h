// The servers of a connected deployment: the list, one server's reports,
// configuration reload, the JetStream meta-group report and live statistics.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::servers {

// Adds the routes over services.connection_manager, cache and
// activity_manager. Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::servers
