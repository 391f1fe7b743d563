#pragma once

#include "feature/routes.h"
#include "logging/logger.h"
#include "uisettings/settings_store.h"
#include "uisettings/view_state_store.h"

namespace zorv::uisettings {

// Tests give stores that fail.
void AddRoutes(feature::Routes& routes, StorageService settings,
               ViewStateStorageService view_states, const logging::Logger& log);

}  // namespace zorv::uisettings
