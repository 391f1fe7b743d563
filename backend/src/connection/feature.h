// Start-up of the connection feature: the secret key, the storage, the
// process-wide connection manager and the routes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "base/error.h"
#include "datastore/datastore.h"
#include "httputil/http.h"
#include "logging/logger.h"

namespace zorv::connection {

// Loads (or at the first start creates) the connection secret key in
// config_dir, builds the process-wide connection manager and registers the
// routes on the /api router and the per-connection router. A failure means
// the backend cannot run. A key that cannot be read is no failure: records
// are then listed as not valid, and creating one fails with the reason.
// keep receives an object to hold until shutdown; dropping it waits for the
// disconnects that deletions started.
base::Status Start(datastore::Datastore& db, httputil::Router& api,
                   httputil::Router& per_connection, const std::filesystem::path& config_dir,
                   const logging::Logger& log,
                   const std::function<void(std::shared_ptr<void>)>& keep = {});

}  // namespace zorv::connection
