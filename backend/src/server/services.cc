/*
 * Builds the services that the features share and hands them out through one struct. Build goes in
 * order of need: leftovers of earlier runs are dealt with, then the cache, the activity manager
 * and the connections are made, and the struct is filled last, when all it points to exists. A
 * failing step returns its error and drops the set built so far.
 */
#include "server/services.h"

#include "activity/activity_manager.h"
#include "cache/cache.h"
#include "connection/services.h"

namespace zorv::server {

base::Result<std::unique_ptr<ServiceSet>> ServiceSet::Build(platform::Env& env, const base::ContextPtr& root_ctx,
                                                            const logging::Logger& log,
                                                            datastore::Datastore& datastore,
                                                            feature::Folders folders,
                                                            std::vector<std::string> allowed_origins) {
  std::unique_ptr<ServiceSet> set(new ServiceSet());
  set->in_flight_ = std::make_unique<datastore::InFlightWork>(datastore, log.With("component", "in_flight"));
  set->in_flight_->RemoveLeftoverTempFiles(env);
  set->in_flight_->FinishLeftoverFolders(env);
  set->cache_ = std::make_unique<cache::Cache>();
  activity::ManagerOptions activity_options;
  activity_options.root_ctx = root_ctx;
  auto activities = activity::NewActivityManager(env, log, std::move(activity_options));
  if (!activities.ok()) return activities.error();
  // The callback below holds its own share of the manager, so the manager is still there when
  // root_ctx ends, even if the connections fail to start.
  set->activities_ = std::move(activities).value();
  // Shutdown only cancels and joins the manager's own thread, so it may run
  // on the thread that ends the root context.
  root_ctx->OnDone([manager = set->activities_] { manager->Shutdown(); });
  // The lambda refers to the heap object, not to the set's pointer. cache_ is declared before
  // connections_ and so is destroyed after them.
  cache::Cache& cache = *set->cache_;
  auto connections = connection::ConnectionServices::New(
      env, datastore, folders.app_config_dir,
      [&cache](const std::string& connection_id) { cache.Clear(connection_id); }, log, root_ctx);
  if (!connections.ok()) return connections.error();
  set->connections_ = std::move(*connections);

  feature::Services& services = set->services_;
  services.env = &env;
  services.root_ctx = root_ctx;
  services.allowed_origins = std::move(allowed_origins);
  services.log = log;
  services.stderr_log = logging::NewStderrJsonLogger();
  services.datastore = &datastore;
  services.in_flight = set->in_flight_.get();
  services.cache = set->cache_.get();
  services.connection_manager = &set->connections_->manager();
  services.connection_records = &set->connections_->records();
  services.activity_manager = set->activities_.get();
  services.published = &set->published_;
  // Moved only now, because the connections read app_config_dir from it above.
  services.folders = std::move(folders);
  return set;
}

ServiceSet::ServiceSet() = default;
ServiceSet::~ServiceSet() = default;

}  // namespace zorv::server
