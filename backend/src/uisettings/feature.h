// The UI-settings feature: global and per-connection UI settings and the
// saved tab workspace (view state) of each connection.
#pragma once

#include "datastore/datastore.h"
#include "httputil/http.h"
#include "logging/logger.h"
#include "uisettings/view_state_store.h"

namespace zorv::uisettings {

// Creates the global bucket (a failure is logged and start-up goes on) and
// registers the global routes on the /api router and the per-connection
// routes on the /connections/{connectionID} router.
void Start(httputil::Router& api, httputil::Router& per_connection, datastore::Datastore& ds,
           const logging::Logger& log);

// The same with another settings-bucket function (tests).
void Start(httputil::Router& api, httputil::Router& per_connection, datastore::Datastore& ds,
           const logging::Logger& log, GetConnectionSettingsBucketForConnection settings_bucket);

}  // namespace zorv::uisettings
