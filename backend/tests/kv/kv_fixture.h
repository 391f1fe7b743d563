// The key-value routes in process: the real router, connection manager,
// cache and activity manager over a real nats-server shared by the suite.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "activity/activity_manager.h"
#include "cache/cache.h"
#include "connection/jsm.h"
#include "httputil/http.h"
#include "support/connected_services.h"
#include "support/failing_env.h"
#include "support/nats_server_suite.h"

namespace zorv::kv {

class KvRoutesTest : public testsupport::NatsServerSuite {
 protected:
  struct Answer {
    int status = 0;
    std::string body;
    nlohmann::ordered_json Json() const { return nlohmann::ordered_json::parse(body, nullptr, false); }
  };

  void SetUp() override;
  void TearDown() override;

  // The routes under /api/connections/<id>, e.g. Call("GET", "/kv_buckets").
  Answer CallText(const std::string& method, const std::string& path_and_query, const std::string& body);
  // With a JSON body; none for null.
  Answer Call(const std::string& method, const std::string& path_and_query, const nlohmann::json& body = nullptr) {
    return CallText(method, path_and_query, body.is_null() ? "" : body.dump());
  }
  // Creates a bucket through the route (deleted again after the test).
  void CreateBucket(const nlohmann::json& config);
  // Puts a value through the route and answers the key's latest revision.
  uint64_t Put(const std::string& bucket, const std::string& key, const std::string& value);
  // Direct JetStream API access as the same user, without the routes.
  connection::JetStreamManager& Jsm() { return *jsm_; }
  // The test's name, a valid bucket name.
  std::string Bucket() const;

  // The feature's threads start through it; a test refuses some.
  testsupport::ThreadLimitEnv threads_;
  testsupport::ConnectedServices connected_;
  std::shared_ptr<activity::ActivityManager> activities_;
  cache::Cache cache_;
  std::unique_ptr<httputil::Router> router_;
  std::string connection_id_;
  std::unique_ptr<connection::JetStreamManager> jsm_;
  std::vector<std::string> streams_;  // deleted in TearDown
};

}  // namespace zorv::kv
