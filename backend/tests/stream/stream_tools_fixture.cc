/*
 * Runs one backend process for a whole test suite and gives each test its own NATS server,
 * registered with that backend as a connection. Tests drive the backend over HTTP and WebSocket
 * through paths under base_, while jsm_ talks to the same server directly to prepare or check
 * streams. UseServer must succeed before the connection helpers are used, since it sets base_ and
 * jsm_.
 */
#include "stream/stream_tools_fixture.h"

#include "natsutil/connection.h"
#include "support/connected_services.h"

namespace zorv::testsupport {

using Json = nlohmann::json;

// Owned through a raw pointer: SetUpTestSuite releases the process into it and TearDownTestSuite
// deletes it.
BackendProcess* StreamToolsTest::backend_ = nullptr;
std::unique_ptr<TempDir> StreamToolsTest::xdg_;

std::vector<Json> SocketRun::Results() const {
  std::vector<Json> results;
  for (const Json& frame : frames) {
    // A frame without a "type" key falls back to "" and is skipped.
    if (frame.value("type", "") == "result") results.push_back(frame);
  }
  return results;
}

void StreamToolsTest::SetUpTestSuite() {
  xdg_ = std::make_unique<TempDir>();
  BackendOptions options;
  options.env = {{"XDG_CONFIG_HOME", xdg_->path()}};
  auto backend = BackendProcess::Start(std::move(options));
  ASSERT_TRUE(backend.ok()) << backend.error().message();
  backend_ = std::move(*backend).release();
}

void StreamToolsTest::TearDownTestSuite() {
  // The process goes before the directory it uses as XDG_CONFIG_HOME. Deleting null is harmless if
  // the start failed.
  delete backend_;
  backend_ = nullptr;
  xdg_.reset();
}

void StreamToolsTest::SetUp() {
  ASSERT_NE(backend_, nullptr);
  UseServer({});
}

// Can be called again within a test to switch servers. The old manager is dropped before its
// server is replaced, and base_ moves to the newly created connection.
void StreamToolsTest::UseServer(NatsServerOptions options) {
  jsm_.reset();
  auto nats = NatsServer::Start(std::move(options));
  ASSERT_TRUE(nats.ok()) << nats.error().message();
  nats_ = std::move(*nats);
  Json side = UserPasswordSide(nats_->urls());
  HttpResponse created = Call("POST", "/api/connections", Json{{"name", "tools"}, {"work_connection", side}}.dump());
  ASSERT_EQ(created.status, 200) << created.body;
  connection_id_ = Json::parse(created.body)["id"].get<std::string>();
  base_ = "/api/connections/" + connection_id_;
  auto conn = natsutil::Connection::Connect(UserConnectOptions(nats_->urls(), "app", "app-secret"));
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  jsm_ = std::make_unique<connection::JetStreamManager>(*conn, connection::JetStreamManagerOptions{});
}

HttpResponse StreamToolsTest::Call(std::string_view method, const std::string& path, const std::string& body) {
  HttpClient http(backend_->port());
  auto response = http.Request(method, path, body);
  EXPECT_TRUE(response.ok()) << response.error().message();
  // A transport failure is recorded and yields a default response, so the caller can still read
  // its fields.
  return response.ok() ? *response : HttpResponse{};
}

HttpResponse StreamToolsTest::OnConnection(std::string_view method, const std::string& path, const Json& body) {
  // A null body is sent as empty; dump() would send the text "null".
  return Call(method, base_ + path, body.is_null() ? "" : body.dump());
}

SocketRun StreamToolsTest::RunSocket(const std::string& path, const std::string& message) {
  SocketRun run;
  WsConnectResult connected = WsClient::Connect(backend_->port(), base_ + path);
  EXPECT_TRUE(connected.client) << connected.status << " " << connected.body << " " << connected.error;
  if (!connected.client) return run;
  EXPECT_TRUE(connected.client->SendText(message));
  while (true) {
    // Collects text frames until the first event of another kind, which becomes run.end. The 60
    // seconds apply to each read, not to the whole run.
    WsEvent event = connected.client->Read(std::chrono::seconds(60));
    if (event.kind == WsEvent::Kind::kText) {
      run.frames.push_back(Json::parse(event.data));
      continue;
    }
    run.end = event;
    return run;
  }
}

void StreamToolsTest::CreateStream(const Json& config) {
  // config must hold a string "name", as it also forms the request subject.
  auto created = jsm_->Request("STREAM.CREATE." + config["name"].get<std::string>(), config);
  ASSERT_TRUE(created.ok()) << created.error().message();
}

// Any failed request reads as false, not just an unknown stream.
bool StreamToolsTest::StreamExists(const std::string& name) { return jsm_->Request("STREAM.INFO." + name).ok(); }

}  // namespace zorv::testsupport
