// The testing client: collections of manifest files, their validation, and
// the routes under /api/testing_client.
#pragma once

#include "base/error.h"
#include "feature/routes.h"
#include "feature/services.h"

namespace zorv::testingclient {

// Builds the services and mounts the routes. A failure is logged and leaves
// the testing-client routes unmounted; the backend runs on without them, so
// this never fails.
base::Status Start(const feature::Services& services, feature::Routes& routes);

}  // namespace zorv::testingclient
