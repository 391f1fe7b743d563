// The feature start-up: every feature adds its routes, in one fixed order,
// before the server accepts its first request.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::server {

// Starts the features in order. A feature that fails stops the start-up
// there and its error is returned.
base::Status StartFeatures(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::server
