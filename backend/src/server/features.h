// The feature start-up: every feature registers its routes under /api, or
// under the per-connection router /api/connections/{connectionID}, in one
// fixed order, before the server accepts its first request.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "datastore/datastore.h"
#include "httputil/http.h"
#include "logging/logger.h"

namespace zorv::server {

// Objects a feature creates that must live as long as the server. They are
// destroyed, newest first, after the root context has been cancelled.
class FeatureObjects {
 public:
  FeatureObjects() = default;
  ~FeatureObjects();
  FeatureObjects(const FeatureObjects&) = delete;
  FeatureObjects& operator=(const FeatureObjects&) = delete;

  void Keep(std::shared_ptr<void> object) { objects_.push_back(std::move(object)); }

 private:
  std::vector<std::shared_ptr<void>> objects_;
};

// What the feature starts receive.
struct FeatureEnv {
  // Ends at shutdown; long-lived work stops with it.
  base::ContextPtr root_ctx;
  // The process logger; each feature takes a copy.
  logging::Logger log;
  datastore::Datastore* datastore = nullptr;
  // --app-config-dir: the backend's configuration folder (the connection
  // features keep their secret key file here).
  std::filesystem::path app_config_dir;
  // --app-data-dir.
  std::filesystem::path app_data_dir;
  FeatureObjects* objects = nullptr;
};

// Creates /api on the root router and starts the features in order. Fails
// when global settings or the stream feature cannot start; registration
// then stops where it failed.
base::Status StartFeatures(const FeatureEnv& env, httputil::Router& root);

}  // namespace zorv::server
