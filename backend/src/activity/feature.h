// The activity feature: the activities socket of a connection and the two
// abort routes, over the backend's activity manager.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::activity {

// Adds the routes over services.activity_manager. Never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::activity
