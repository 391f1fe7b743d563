// A running backend with one connection (a work side and a system-account
// side) to a nats-server of the test's own, which the test stops and starts
// again, and the connection-status socket to follow what the backend sees.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "support/backend_process.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace zorv::outage {

using Json = nlohmann::json;

class OutageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The URL of the connection's work side, called once the server runs.
  virtual std::string WorkURL() { return nats_->url(); }

  // A request under /api/connections/<id> (a path starting with "/") or,
  // with a path starting with "/api", that path.
  testsupport::HttpResponse Call(const std::string& method, const std::string& path, const std::string& body = "");
  testsupport::HttpResponse Call(const std::string& method, const std::string& path, const Json& body) {
    return Call(method, path, body.dump());
  }

  // Stops the server and waits until the backend reports both sides of the
  // connection lost.
  void StopServer();
  // Starts it again and waits until the backend reports both sides back.
  void RestartServer();
  // SIGSTOP: the server keeps its sockets open and takes nothing more, as a
  // hung process or a path that drops packets looks. The test's own
  // connection is let go first, so that Direct() connects anew afterwards.
  bool FreezeServer();
  // SIGCONT after FreezeServer; waits until the backend reports both sides
  // of the connection connected again.
  void ThawServer();

  // JetStream management as the connection's user, over a connection of the
  // test's own to the running server.
  connection::JetStreamManager& Direct();
  // "STREAM.INFO.<name>" through Direct(); null when the stream is missing.
  Json StreamInfo(const std::string& name);

  // Reads status frames until one of this connection satisfies `done`.
  void WaitForStatus(const std::function<bool(const Json&)>& done, const std::string& what);

  std::unique_ptr<testsupport::NatsServer> nats_;
  std::unique_ptr<testsupport::BackendProcess> backend_;
  std::string connection_id_;
  testsupport::TempDir files_;

 private:

  std::unique_ptr<testsupport::WsClient> status_;
  natsutil::ConnectionPtr direct_conn_;
  std::unique_ptr<connection::JetStreamManager> direct_;
};

}  // namespace zorv::outage
