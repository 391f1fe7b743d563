#pragma once

#include <memory>

#include "feature/routes.h"
#include "filtersets/service.h"
#include "logging/logger.h"

namespace zorv::filtersets {

// log: the process-wide logger on standard error.
void AddRoutes(feature::Routes& routes, std::shared_ptr<FilterSetService> service, const logging::Logger& log);

}  // namespace zorv::filtersets
