// The UI-settings feature: global and per-connection UI settings and the
// saved tab workspace (view state) of each connection.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::uisettings {

// Creates the global bucket (a failure is logged and start-up goes on) and
// adds the routes. Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::uisettings
