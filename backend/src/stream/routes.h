#pragma once

#include <memory>

#include "feature/routes.h"
#include "stream/service.h"

namespace zorv::stream {

// Every stream route, in one table with full paths.
void AddRoutes(feature::Routes& routes, const std::shared_ptr<StreamService>& streams);

}  // namespace zorv::stream
