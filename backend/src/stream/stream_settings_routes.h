#pragma once

#include <memory>

#include "feature/routes.h"
#include "logging/logger.h"
#include "stream/stream_settings_service.h"

namespace zorv::stream {

// GET and PUT /streams/{name}/settings, which share the service.
void AddStreamSettingsRoutes(feature::Routes& routes, std::shared_ptr<const StreamSettingsService> service,
                             const logging::Logger& default_log);

}  // namespace zorv::stream
