// The stream feature's routes on an in-memory router, over a real
// nats-server shared by the suite, a real database and connection manager.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/context.h"
#include "base/timer_queue.h"
#include "cache/cache.h"
#include "connection/jsm.h"
#include "connection/manager.h"
#include "connection/records.h"
#include "datastore/datastore.h"
#include "feature/routes.h"
#include "httputil/http.h"
#include "platform/thread_starter.h"
#include "support/connected_services.h"
#include "support/failing_env.h"
#include "support/nats_server_suite.h"
#include "support/recording_writer.h"
#include "support/temp_dir.h"

namespace zorv::stream {

class StreamFeatureTest : public testsupport::NatsServerSuite {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A stored connection to the suite's server as user "app".
  std::string CreateConnection(const connection::StreamSettings& settings = {});
  // "/api/connections/<id>" + path through the router, under the root.
  testsupport::RecordingWriter Call(const std::string& method, const std::string& path,
                                    const std::string& body = "");
  // Parsed JSON answer, {} when the body is not JSON.
  static nlohmann::ordered_json Body(const testsupport::RecordingWriter& w);

  // Direct JetStream API access as the same user, to set up and check the
  // server's state without the routes.
  connection::JetStreamManager& Jsm();
  void CreateStream(const std::string& name, const std::string& subject);
  nlohmann::json ConsumerInfo(const std::string& stream, const std::string& consumer);
  bool ConsumerExists(const std::string& stream, const std::string& consumer);

  // The feature's threads start through it; a test refuses some.
  testsupport::ThreadLimitEnv threads_;
  // The deadlines of the feature's requests and sockets run here; its thread
  // starts through threads_, with the first deadline.
  std::shared_ptr<base::TimerQueue> timers_ =
      std::make_shared<base::TimerQueue>(platform::StartsThreadsWith(threads_));
  base::ContextPtr root_ctx_ = base::Context::NewRoot(timers_);
  testsupport::ConnectedServices connected_;
  cache::Cache cache_;
  std::unique_ptr<connection::JetStreamManager> jsm_;
  httputil::Router router_;
  std::unique_ptr<feature::Routes> routes_;
  std::string id_;
};

}  // namespace zorv::stream
