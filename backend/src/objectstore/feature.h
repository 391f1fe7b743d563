// The object-store feature: the stores of a connection, their objects, and
// transfers between the user's files and a store.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::objectstore {

// Builds the service over the shared connection manager, activity manager
// and cache and adds its routes. Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::objectstore
