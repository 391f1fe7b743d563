#pragma once

#include <memory>

#include "feature/routes.h"
#include "logging/logger.h"
#include "stream/service.h"

namespace zorv::stream {

// GET /streams/{name}/relations. default_log: the process-wide logger on
// standard error.
void AddRelationsRoute(feature::Routes& routes, const std::shared_ptr<StreamService>& streams,
                       const logging::Logger& default_log);

}  // namespace zorv::stream
