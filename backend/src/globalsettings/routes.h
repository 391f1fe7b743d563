// The global settings feature: GET and PUT /global_settings and
// GET /global_settings/shell_info under the /api router.
#pragma once

#include "base/error.h"
#include "datastore/datastore.h"
#include "httputil/http.h"
#include "logging/logger.h"

namespace zorv::globalsettings {

// Makes the feature's service (writing the default record on a fresh
// database) and registers its routes; on failure registers nothing.
base::Status Start(datastore::Datastore& ds, httputil::Router& api, const logging::Logger& log);

}  // namespace zorv::globalsettings
