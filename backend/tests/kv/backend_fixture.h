// The running backend over the suite's nats-server, for the routes that
// need a real HTTP server (the watch socket) and for the interop peer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/backend_process.h"
#include "support/http_client.h"
#include "support/nats_server_suite.h"
#include "support/ws_client.h"

namespace zorv::kv {

class KvBackendTest : public testsupport::NatsServerSuite {
 public:
  // Ordered, so that tests see keys in the order the backend wrote them.
  using Json = nlohmann::ordered_json;
  // The next text frame as JSON (failing the test on anything else).
  static Json NextFrame(testsupport::WsClient& socket);

 protected:

  void SetUp() override;
  void TearDown() override;

  // A request under /api/connections/<id>; the answer (status 0 on failure).
  testsupport::HttpResponse Call(const std::string& method, const std::string& path,
                                 const Json& body = nullptr);
  static Json Parse(const testsupport::HttpResponse& response);
  // Makes the test's bucket (deleted after the test).
  void CreateBucket(const Json& config = Json::object());
  // Starts a watch of the test's bucket from the tab; its activity ID.
  std::string StartWatch(const std::string& tab_id, const std::string& keys = ">", const std::string& buffer_size = "");
  // Opens the watch's updates socket.
  std::unique_ptr<testsupport::WsClient> OpenUpdates(const std::string& activity_id);
  std::string Bucket() const;

  std::unique_ptr<testsupport::BackendProcess> backend_;
  std::unique_ptr<testsupport::HttpClient> http_;
  std::string connection_id_;
  std::vector<std::string> buckets_;
};

}  // namespace zorv::kv
