// The request/response sockets that pause or resume many consumers of a
// stream and remove peers from its replica group.
#pragma once

#include <memory>

#include "feature/routes.h"
#include "logging/logger.h"
#include "stream/consumer_service.h"
#include "stream/service.h"

namespace zorv::stream {

void AddBulkSocketRoutes(feature::Routes& routes, const std::shared_ptr<StreamService>& streams,
                         const std::shared_ptr<ConsumerService>& consumers, const logging::Logger& log);

}  // namespace zorv::stream
