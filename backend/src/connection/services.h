// The services of the connection package that other features share: the
// stored connection records and the manager of the live connections. The
// server builds them once, before the features start.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "connection/manager.h"
#include "connection/records.h"
#include "datastore/datastore.h"
#include "logging/logger.h"
#include "platform/env.h"

namespace zorv::connection {

class ConnectionServices {
 public:
  // Loads the connection secret key in config_dir (the first secret saved
  // makes it), opens the records and builds the manager; clear_cache drops
  // a connection's cache when it disconnects. The key file, the context
  // files and their nkey files are read through env. A failure means the
  // backend cannot run. A key that cannot be read is no failure: records
  // that need it are then listed as not valid, and saving a secret fails
  // with the reason until they are gone or the key file is back.
  static base::Result<std::unique_ptr<ConnectionServices>> New(
      platform::Env& env, datastore::Datastore& db, const std::filesystem::path& config_dir,
      std::function<void(const std::string& connection_id)> clear_cache,
      const logging::Logger& log, const base::ContextPtr& root_ctx);

  // Waits for the disconnects that deletions started, then closes every
  // live connection.
  ~ConnectionServices();
  ConnectionServices(const ConnectionServices&) = delete;
  ConnectionServices& operator=(const ConnectionServices&) = delete;

  ConnectionRecords& records() { return *records_; }
  ConnectionManagerControl& manager() { return *manager_; }

 private:
  ConnectionServices(std::shared_ptr<ConnectionRecords> records,
                     std::shared_ptr<ConnectionManagerControl> manager);

  std::shared_ptr<ConnectionRecords> records_;
  std::shared_ptr<ConnectionManagerControl> manager_;
};

}  // namespace zorv::connection
