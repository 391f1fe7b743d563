// The object-store routes in process: the real router, connection manager,
// cache and activity manager over a real nats-server, with real files in a
// temporary folder. Stores are made with the client directly, as the
// backend never creates them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "activity/activity_manager.h"
#include "cache/cache.h"
#include "connection/jsm.h"
#include "httputil/http.h"
#include "natsutil/connection.h"
#include "objectstore/client.h"
#include "support/connected_services.h"
#include "support/failing_env.h"
#include "support/nats_server_suite.h"
#include "support/recording_writer.h"
#include "support/temp_dir.h"

namespace zorv::objectstore {

// Deterministic bytes of the given size.
std::string TestBytes(size_t size, unsigned seed = 0);
// "SHA-256=<base64url>" computed with OpenSSL directly.
std::string TestDigest(const std::string& data);

class ObjectStoreRoutesTest : public testsupport::NatsServerSuite {
 protected:
  struct Answer {
    int status = 0;
    std::string body;
    nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
  };

  // How an activity ended, with the highest progress any update showed.
  struct Ending {
    activity::ActivityStatus status;
    double max_progress = 0;
    std::vector<std::string> subtitles;  // in the order seen, without repeats
  };

  void SetUp() override;
  void TearDown() override;

  // The routes under /api/connections/<id>, e.g. Call("GET", "/object_stores").
  Answer Call(const std::string& method, const std::string& path_and_query, const std::string& body = "");
  // Creates a store of the test's name (or the given one).
  ObjectStore MakeStore(const std::string& bucket = "");
  // Puts the bytes with the client, not through the routes.
  ObjectInfo Put(const ObjectStore& store, const std::string& name, const std::string& data);
  // Starts a transfer and answers its activity ID (failing the test otherwise).
  std::string Start(const std::string& path_and_query, const nlohmann::json& body);
  // Follows the activity's updates until it has a result.
  Ending WaitForEnd(const std::string& activity_id,
                    const std::function<void(const activity::ActivityStatus&)>& on_update = nullptr);
  // Ends the service: its transfer threads are joined.
  void StopRoutes() { router_.reset(); }
  std::string Bucket() const;
  // Files of a folder, names only, sorted.
  static std::vector<std::string> FilesIn(const std::string& folder);

  // The routes' files go through it; a test fills the disk with it.
  testsupport::FullDiskEnv disk_;
  // The routes' threads start through it (their files through disk_); a
  // test refuses some.
  testsupport::ThreadLimitEnv threads_{disk_};
  testsupport::ConnectedServices connected_;
  testsupport::TempDir files_;
  std::shared_ptr<activity::ActivityManager> activities_;
  cache::Cache cache_;
  std::unique_ptr<httputil::Router> router_;
  std::string connection_id_;
  natsutil::ConnectionPtr conn_;
  std::unique_ptr<connection::JetStreamManager> jsm_;
  std::unique_ptr<ObjectStoreClient> client_;
  std::vector<std::string> buckets_;
};

}  // namespace zorv::objectstore
