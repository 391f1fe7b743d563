// The services of manifest runs, built once by the testing client's Start:
// the run storage, the run statistics hub and the orchestrator.
#pragma once

#include <memory>

#include "base/context.h"
#include "connection/active_connection_manager.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "testingclient/orchestrator.h"
#include "testingclient/run_stats_hub.h"
#include "testingclient/run_storage.h"
#include "websocketutil/accept.h"

namespace zorv::datastore {
class Datastore;
}

namespace zorv::testingclient {

struct RunServices {
  logging::Logger log;
  // Set by the feature's Start; the run-statistics socket runs under it.
  websocketutil::SocketSetup sockets;
  std::unique_ptr<DatastoreRunStorage> storage;
  std::unique_ptr<RunStatsHub> hub;
  // Last, so that it goes first: its runs use the hub and the storage.
  std::shared_ptr<Orchestrator> orchestrator;
};

struct TestingClientServices;

// The folder of a stored collection, looked up by the collection service.
CollectionFolderLookup CollectionFoldersOf(std::shared_ptr<TestingClientServices> services);

// The runs' files and threads go through env.
std::shared_ptr<RunServices> BuildRunServices(platform::Env& env, base::ContextPtr root_ctx,
                                              connection::ActiveConnectionManager* conn_manager,
                                              datastore::Datastore& db, CollectionFolderLookup collections,
                                              const logging::Logger& log);

}  // namespace zorv::testingclient
