#pragma once

#include <memory>

#include "feature/routes.h"
#include "testingclient/services.h"

namespace zorv::testingclient {

void AddRoutes(feature::Routes& routes, const std::shared_ptr<TestingClientServices>& services);

}  // namespace zorv::testingclient
