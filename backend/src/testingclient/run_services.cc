/*
 * Builds what manifest runs need in order of dependency: the storage on the datastore, the hub on
 * the storage, the orchestrator on both. The hub and the orchestrator receive plain pointers, so
 * the storage and the hub must stay alive while either is in use.
 */
#include "testingclient/run_services.h"

#include "template/engine.h"
#include "testingclient/services.h"

namespace zorv::testingclient {

CollectionFolderLookup CollectionFoldersOf(std::shared_ptr<TestingClientServices> services) {
  // The lookup holds a share of the services, which keeps them alive as long as it exists, and
  // reads the collection service only when called.
  return [services](const std::string& id) -> base::Result<std::string> {
    auto collection = services->collections->GetCollection(id);
    if (!collection.ok()) return collection.error();
    return collection->storage_info.abs_dir;
  };
}

std::shared_ptr<RunServices> BuildRunServices(platform::Env& env, base::ContextPtr root_ctx,
                                              connection::ActiveConnectionManager* conn_manager,
                                              datastore::Datastore& db, CollectionFolderLookup collections,
                                              const logging::Logger& log) {
  auto services = std::make_shared<RunServices>();
  services->log = log;
  services->storage = std::make_unique<DatastoreRunStorage>(&db);
  // Before any run can start: runs a stopped backend left in progress end.
  if (auto ended = services->storage->EndInterruptedRuns(); !ended.ok()) {
    log.Error("failed to end the runs left in progress", {logging::Err(ended.error())});
  } else if (*ended > 0) {
    log.Info("ended the runs left in progress by the backend's last stop", {{"runs", static_cast<int64_t>(*ended)}});
  }
  services->hub = std::make_unique<RunStatsHub>(services->storage.get(), log);
  services->orchestrator =
      Orchestrator::New(env, std::move(root_ctx), conn_manager, std::move(collections), tmpl::NewTemplateEngine(env),
                        log, services->storage.get(), services->hub.get());
  return services;
}

}  // namespace zorv::testingclient
