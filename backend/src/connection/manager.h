// The connection manager: the one place that holds live NATS connections.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "connection/active_connection_manager.h"
#include "connection/source.h"
#include "logging/logger.h"

namespace zorv::connection {

struct ConnectionManagerOptions {
  // Records with validity, and context files loaded again at connect.
  std::shared_ptr<ConnectionSource> source;
  // Drops the per-connection cache of a connection; called by Disconnect.
  std::function<void(const std::string& connection_id)> clear_cache;
  logging::Logger log;
};

std::shared_ptr<ConnectionManagerControl> NewConnectionManager(ConnectionManagerOptions options);

// The process-wide manager: the first call builds it with make(); later calls
// (also concurrent first ones) return the same manager and ignore make.
ConnectionManagerControl& GetOrCreateConnectionManager(const std::function<ConnectionManagerOptions()>& make);

// The process-wide manager as the features see it. It must have been built
// by GetOrCreateConnectionManager (the connection feature's start does that
// before any other feature starts).
ConnectionManagerControl& GetConnectionManagerControl();

}  // namespace zorv::connection
