// The services the features share (feature/services.h): built once before
// the first feature starts, ended after the HTTP server has stopped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "datastore/datastore.h"
#include "datastore/in_flight.h"
#include "feature/services.h"
#include "logging/logger.h"
#include "platform/env.h"

namespace zorv::activity {
class ActivityManager;
}
namespace zorv::cache {
class Cache;
}
namespace zorv::connection {
class ConnectionServices;
}

namespace zorv::server {

class ServiceSet {
 public:
  // The activity manager stops when root_ctx ends; activities and live
  // connections run under it. allowed_origins: where socket upgrades may
  // come from besides their own host. Temporary files an earlier process
  // left in the user's folders are removed here, before any feature starts.
  // env: the operating system every feature reaches through feature::Services.
  static base::Result<std::unique_ptr<ServiceSet>> Build(platform::Env& env, const base::ContextPtr& root_ctx,
                                                         const logging::Logger& log,
                                                         datastore::Datastore& datastore,
                                                         feature::Folders folders,
                                                         std::vector<std::string> allowed_origins = {});
  // Waits for the disconnects that deletions started and closes every live
  // connection. Call only when no request runs any more.
  ~ServiceSet();
  ServiceSet(const ServiceSet&) = delete;
  ServiceSet& operator=(const ServiceSet&) = delete;

  const feature::Services& services() const { return services_; }

 private:
  ServiceSet();

  std::unique_ptr<datastore::InFlightWork> in_flight_;
  std::unique_ptr<cache::Cache> cache_;
  std::shared_ptr<activity::ActivityManager> activities_;
  std::unique_ptr<connection::ConnectionServices> connections_;
  // Declared after the connections: the services published here refer to
  // the connection manager and go first.
  feature::Published published_;
  feature::Services services_;
};

}  // namespace zorv::server
