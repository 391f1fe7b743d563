// The connection manager: the one place that holds live NATS connections.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "connection/active_connection_manager.h"
#include "connection/source.h"
#include "logging/logger.h"
#include "platform/env.h"

namespace zorv::connection {

struct ConnectionManagerOptions {
  // Required: the nkey files of contexts are read through it.
  platform::Env* env = nullptr;
  // Records with validity, and context files loaded again at connect.
  std::shared_ptr<ConnectionSource> source;
  // Drops the per-connection cache of a connection; called by Disconnect.
  std::function<void(const std::string& connection_id)> clear_cache;
  logging::Logger log;
  // Ends at shutdown; every connection's context is a child of it.
  base::ContextPtr root_ctx = base::Context::NewRoot();
};

std::shared_ptr<ConnectionManagerControl> NewConnectionManager(ConnectionManagerOptions options);

}  // namespace zorv::connection
