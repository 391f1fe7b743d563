// The running backend and a real nats-server for the stream tools: the
// request/response sockets, relations, filter sets and backups.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "connection/jsm.h"
#include "support/backend_process.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace zorv::testsupport {

// What one request/response socket sent: its frames and how it closed.
struct SocketRun {
  std::vector<nlohmann::json> frames;
  WsEvent end;
  // The frames of type "result".
  std::vector<nlohmann::json> Results() const;
};

class StreamToolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // A fresh server (options as given) and a backend connection to it.
  void UseServer(NatsServerOptions options);

  HttpResponse Call(std::string_view method, const std::string& path, const std::string& body = "");
  // path relative to the connection, e.g. "/streams/S/relations".
  HttpResponse OnConnection(std::string_view method, const std::string& path, const nlohmann::json& body = nullptr);
  // Opens the socket at path (relative to the connection), sends message
  // and reads until the socket closes.
  SocketRun RunSocket(const std::string& path, const std::string& message);

  void CreateStream(const nlohmann::json& config);
  bool StreamExists(const std::string& name);
  connection::JetStreamManager& Jsm() { return *jsm_; }

  static BackendProcess* backend_;
  static std::unique_ptr<TempDir> xdg_;
  std::unique_ptr<NatsServer> nats_;
  std::unique_ptr<connection::JetStreamManager> jsm_;
  std::string connection_id_;
  std::string base_;
};

}  // namespace zorv::testsupport
