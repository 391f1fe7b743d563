#pragma once

#include <memory>

#include "feature/routes.h"
#include "logging/logger.h"
#include "stream/consumer_service.h"

namespace zorv::stream {

// The consumer routes under /streams/{name}/consumers, which share the
// service. log: the feature logger; default_log: the process-wide
// logger on standard error.
void AddConsumerRoutes(feature::Routes& routes, std::shared_ptr<ConsumerService> service, const logging::Logger& log,
                       const logging::Logger& default_log);

}  // namespace zorv::stream
