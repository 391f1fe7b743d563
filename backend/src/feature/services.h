// What every feature's Start receives: the services the server builds once,
// before the first feature starts, and ends after the last request. Features
// keep references to them; none is reached through a global.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "logging/logger.h"
#include "websocketutil/accept.h"

namespace zorv::platform {
class Env;
}
namespace zorv::datastore {
class Datastore;
class InFlightWork;
}  // namespace zorv::datastore
namespace zorv::cache {
class Cache;
}
namespace zorv::connection {
class ConnectionManagerControl;
class ConnectionRecords;
}  // namespace zorv::connection
namespace zorv::activity {
class ActivityManager;
}
namespace zorv::stream {
class StreamService;
}

namespace zorv::feature {

// The backend's folders, as given on the command line.
struct Folders {
  // The connection secret key lives here.
  std::filesystem::path app_config_dir;
  std::filesystem::path app_data_dir;
};

// Services that a feature builds in its Start and that features started
// after it receive. The server owns the record; each is set once, by its
// feature, before the next feature starts.
struct Published {
  // Set by the stream feature; the bulk deletion uses it.
  std::shared_ptr<stream::StreamService> streams;
};

struct Services {
  // The operating system: files, folders, random bytes and threads go
  // through it, so that tests can hand features one that fails.
  platform::Env* env = nullptr;
  // Ends at shutdown; long-lived work (sockets, activities, watches, runs)
  // runs under it and stops with it. Services made by hand (tests) get a
  // root of their own.
  base::ContextPtr root_ctx = base::Context::NewRoot();
  // Origins a socket upgrade may come from besides its own host.
  std::vector<std::string> allowed_origins;
  // The process logger; each feature takes a copy.
  logging::Logger log;
  // JSON lines on standard error at debug level and above, never in the log
  // file. A few handlers log here instead of to their feature's logger: the
  // health and activities sockets, the filter sets and most stream routes.
  logging::Logger stderr_log;
  datastore::Datastore* datastore = nullptr;
  // Work in flight that a killed process would leave behind (uploads'
  // chunks, temporary files): written down before it starts. Also the
  // registry of temporary files (platform::TempFileRegistry).
  datastore::InFlightWork* in_flight = nullptr;
  // Lists fetched from NATS, per connection.
  cache::Cache* cache = nullptr;
  // The live NATS connections.
  connection::ConnectionManagerControl* connection_manager = nullptr;
  // The stored connection records.
  connection::ConnectionRecords* connection_records = nullptr;
  activity::ActivityManager* activity_manager = nullptr;
  Published* published = nullptr;
  Folders folders;

  // What the features' socket handlers are given.
  websocketutil::SocketSetup Sockets() const { return {root_ctx, allowed_origins, env}; }
};

}  // namespace zorv::feature
