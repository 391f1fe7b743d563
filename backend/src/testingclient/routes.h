#pragma once

#include <memory>

#include "feature/routes.h"
#include "testingclient/run_services.h"
#include "testingclient/services.h"

namespace zorv::testingclient {

// Every testing-client route: settings, collections, their files and
// manifests, and the runs.
void AddRoutes(feature::Routes& routes, const std::shared_ptr<TestingClientServices>& services,
               const std::shared_ptr<RunServices>& runs);

}  // namespace zorv::testingclient
