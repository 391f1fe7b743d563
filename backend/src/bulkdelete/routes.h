/*
 * Declares the registration of the bulk delete socket route, whose handler works on the delete
 * service passed in here.
 */
#pragma once

#include <memory>

#include "bulkdelete/bulk_delete.h"
#include "feature/routes.h"
#include "logging/logger.h"
#include "websocketutil/accept.h"

namespace zorv::bulkdelete {

void AddRoutes(feature::Routes& routes, std::shared_ptr<BulkDeleteService> service, const logging::Logger& log,
               const websocketutil::SocketSetup& sockets);

}  // namespace zorv::bulkdelete
