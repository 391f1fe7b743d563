/*
 * Starts a nats-server and a backend for each test, registers one connection with a work side and
 * a system side, and brings both up before the test body runs. Requests go over HTTP, while one
 * long-lived status socket tells what the backend has noticed. Stopping and restarting the server
 * each end in a wait on that socket, so that a test goes on once the backend has seen the change.
 * A separate connection, made on first use, reaches the server without the backend and is dropped
 * before a stop or freeze.
 */
#include "outage/outage_fixture.h"

#include <chrono>

#include "support/connected_services.h"

namespace zorv::outage {
namespace {

bool SideIs(const Json& frame, const char* side, std::initializer_list<const char*> statuses) {
  // A side that is absent or null counts as no match; value() below would throw on anything but an
  // object.
  if (!frame.contains(side) || !frame[side].is_object()) return false;
  const std::string status = frame[side].value("status", "");
  for (const char* wanted : statuses) {
    if (status == wanted) return true;
  }
  return false;
}

}  // namespace

void OutageTest::SetUp() {
  auto nats = testsupport::NatsServer::Start();
  ASSERT_TRUE(nats.ok()) << nats.error().message();
  nats_ = std::move(*nats);
  auto backend = testsupport::BackendProcess::Start();
  ASSERT_TRUE(backend.ok()) << backend.error().message();
  backend_ = std::move(*backend);
  // The socket is open before the connect call, so the change to CONNECTED cannot pass unseen.
  auto socket = testsupport::WsClient::Connect(backend_->port(), "/api/connection-status");
  ASSERT_TRUE(socket.client) << socket.status << " " << socket.error;
  status_ = std::move(socket.client);

  const Json record = {{"name", "outage"},
                       {"work_connection", testsupport::UserPasswordSide(WorkURL())},
                       {"sys_connection", testsupport::UserPasswordSide(nats_->url(), "sys", "sys-secret")}};
  auto created = testsupport::HttpClient(backend_->port()).Request("POST", "/api/connections", record.dump());
  ASSERT_TRUE(created.ok() && created->status == 200) << (created.ok() ? created->body : created.error().message());
  connection_id_ = Json::parse(created->body)["id"];
  ASSERT_EQ(Call("PUT", "/connect").status, 204);
  WaitForStatus([](const Json& f) { return SideIs(f, "work_status", {"CONNECTED"}) && SideIs(f, "sys_status", {"CONNECTED"}); },
                "connected");
}

// Users go before what they use: the backend before the server, the manager before the connection
// it was built on. This also runs after a failed SetUp, when some pointers are still null, which
// reset() accepts.
void OutageTest::TearDown() {
  status_.reset();
  backend_.reset();
  direct_.reset();
  direct_conn_.reset();
  nats_.reset();
}

testsupport::HttpResponse OutageTest::Call(const std::string& method, const std::string& path,
                                           const std::string& body) {
  const std::string target = path.rfind("/api", 0) == 0 ? path : "/api/connections/" + connection_id_ + path;
  // Each call makes its own client, so tests can run Call from several threads at once.
  auto response = testsupport::HttpClient(backend_->port()).Request(method, target, body);
  EXPECT_TRUE(response.ok()) << method << " " << path << ": " << response.error().message();
  return response.ok() ? *response : testsupport::HttpResponse{};
}

void OutageTest::WaitForStatus(const std::function<bool(const Json&)>& done, const std::string& what) {
  // Frames come on every change and at least every few seconds; the bound
  // only keeps a broken backend from hanging the test.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The deadline is checked only between reads, so a read begun at 59 seconds may last until 69.
  while (std::chrono::steady_clock::now() < give_up) {
    testsupport::WsEvent event = status_->Read(std::chrono::seconds(10));
    if (event.kind == testsupport::WsEvent::Kind::kTimeout) continue;
    ASSERT_EQ(event.kind, testsupport::WsEvent::Kind::kText) << event.data;
    const Json frame = Json::parse(event.data);
    if (frame.value("connection_id", "") == connection_id_ && done(frame)) return;
  }
  FAIL() << "the backend never reported the connection " << what;
}

void OutageTest::StopServer() {
  direct_.reset();
  direct_conn_.reset();
  nats_->Stop();
  WaitForStatus(
      [](const Json& f) {
        return SideIs(f, "work_status", {"RECONNECTING", "DISCONNECTED"}) &&
               SideIs(f, "sys_status", {"RECONNECTING", "DISCONNECTED"});
      },
      "lost");
}

void OutageTest::RestartServer() {
  ASSERT_TRUE(nats_->Restart().ok());
  // Frames are read in order from one socket, and StopServer has read up to one with both sides
  // down, so a match here is newer than that loss.
  WaitForStatus([](const Json& f) { return SideIs(f, "work_status", {"CONNECTED"}) && SideIs(f, "sys_status", {"CONNECTED"}); },
                "back");
}

bool OutageTest::FreezeServer() {
  direct_.reset();
  direct_conn_.reset();
  return nats_->Freeze();
}

void OutageTest::ThawServer() {
  nats_->Thaw();
  WaitForStatus([](const Json& f) { return SideIs(f, "work_status", {"CONNECTED"}) && SideIs(f, "sys_status", {"CONNECTED"}); },
                "back");
}

// The reference holds until StopServer, FreezeServer or TearDown resets the manager; call this
// again afterwards.
connection::JetStreamManager& OutageTest::Direct() {
  if (!direct_) {
    auto conn = natsutil::Connection::Connect(testsupport::UserConnectOptions(nats_->url(), "app", "app-secret"));
    EXPECT_TRUE(conn.ok()) << conn.error().message();
    if (conn.ok()) direct_conn_ = *conn;
    direct_ = std::make_unique<connection::JetStreamManager>(direct_conn_, connection::JetStreamManagerOptions{});
  }
  return *direct_;
}

Json OutageTest::StreamInfo(const std::string& name) {
  auto info = Direct().Request("STREAM.INFO." + name);
  // Any failed request gives null, not just one for a missing stream.
  return info.ok() ? *info : Json();
}

}  // namespace zorv::outage
