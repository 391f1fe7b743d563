// The global settings feature: the one record of settings that hold for
// every connection, and the user's shell.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"
#include "globalsettings/service.h"

namespace zorv::globalsettings {

// Makes the feature's service (writing the default record on a fresh
// database) and adds its routes; on failure adds nothing.
base::Status Start(const feature::Services& services, feature::Routes& routes);

// The routes over a given service (routes.cc).
void AddRoutes(feature::Routes& routes, const Service& service);

}  // namespace zorv::globalsettings
