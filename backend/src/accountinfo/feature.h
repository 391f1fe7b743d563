// The account information feature: what the connected user may know about
// its own account.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::accountinfo {

// Adds the route over services.connection_manager. Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::accountinfo
