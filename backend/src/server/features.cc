#include "server/features.h"

#include "accountinfo/account_info.h"
#include "activity/feature.h"
#include "cache/cache.h"
#include "connection/feature.h"
#include "globalsettings/routes.h"
#include "healthcheck/healthcheck.h"
#include "uisettings/feature.h"

namespace zorv::server {

FeatureObjects::~FeatureObjects() {
  while (!objects_.empty()) objects_.pop_back();
}

namespace {

// The features bound to one connection, under /api/connections/{connectionID}.
// Each line is one feature's start, in this order.
base::Status StartConnectionFeatures(const FeatureEnv& env, httputil::Router& api,
                                     httputil::Router& per_connection) {
  const logging::Logger& log = env.log;
  // UI settings: api, per_connection, datastore.
  uisettings::Start(api, per_connection, *env.datastore, log);
  // Connection routes: datastore, api, per_connection.
  if (base::Status failed =
          connection::Start(*env.datastore, api, per_connection, env.app_config_dir, log,
                            [&env](std::shared_ptr<void> object) { env.objects->Keep(std::move(object)); })) {
    log.Error("Failed to start connection feature", {logging::Err(*failed)});
    return failed;
  }
  // Streams: per_connection, datastore, cache; returns the stream service. On
  //   failure: log.Error("Failed to start stream service", {logging::Err(...)})
  //   and return the error, starting nothing further.
  // Servers: per_connection, datastore, cache.
  // Key-value buckets: per_connection, datastore, cache, stream service.
  // Micro services: per_connection, datastore, cache.
  // Account information: per_connection, datastore.
  accountinfo::Start(per_connection, *env.datastore, log);
  // Object stores: per_connection, datastore, cache.
  // Activities: root context, per_connection.
  activity::Start(env.root_ctx, per_connection, log);
  // Schema registry: per_connection, datastore.
  // Stream backup: per_connection, datastore.
  // Bulk deletion: per_connection, datastore, cache.
  return base::Ok();
}

base::Status StartApiFeatures(const FeatureEnv& env, httputil::Router& api) {
  const logging::Logger& log = env.log;

  healthcheck::Register(api);
  log.Info("Healthcheck started");

  log.Info("Starting global settings...");
  if (base::Status failed = globalsettings::Start(*env.datastore, api, log)) {
    log.Error("Failed to start global settings", {logging::Err(*failed)});
    return failed;
  }
  log.Info("Global settings started");

  log.Info("Starting cache...");
  // The process-wide cache; connection features take it through cache::GetCache().
  cache::Start(api, log);
  log.Info("Cache started");

  log.Info("Starting connection features...");
  // Testing client: root context, api, datastore; its failure is ignored.

  base::Status status;
  api.Route("/connections/{connectionID}", [&](httputil::Router& per_connection) {
    status = StartConnectionFeatures(env, api, per_connection);
  });
  if (status) return status;
  log.Info("Connection features started");
  return base::Ok();
}

}  // namespace

base::Status StartFeatures(const FeatureEnv& env, httputil::Router& root) {
  env.log.Info("Starting features...");
  base::Status status;
  root.Route("/api", [&](httputil::Router& api) { status = StartApiFeatures(env, api); });
  return status;
}

}  // namespace zorv::server
