// The global settings feature: the one record of settings that hold for
// every connection, and the user's shell.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::globalsettings {

// Makes the feature's service (writing the default record on a fresh
// database) and adds its routes; on failure adds nothing.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::globalsettings
