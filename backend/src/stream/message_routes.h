#pragma once

#include <memory>

#include "feature/routes.h"
#include "logging/logger.h"
#include "stream/message_service.h"

namespace zorv::stream {

// The message routes under /streams/{name}: lookups, deletion, subject
// counts, pages, history and the live traffic and live messages sockets.
// default_log: the process-wide logger on standard error.
void AddMessageRoutes(feature::Routes& routes, std::shared_ptr<MessageService> service,
                      const logging::Logger& default_log);

}  // namespace zorv::stream
