/*
 * Runs each test against a freshly started backend process: set-up starts it, registers a
 * connection to the suite's nats-server over HTTP and connects it. The request helpers build their
 * paths from the connection ID stored there, so they need that set-up to have succeeded. Created
 * buckets are recorded by name, and tear-down deletes them through the same HTTP client before it
 * lets go of the process.
 */
#include "kv/backend_fixture.h"

#include "support/connected_services.h"

namespace zorv::kv {

void KvBackendTest::SetUp() {
  auto backend = testsupport::BackendProcess::Start();
  ASSERT_TRUE(backend.ok()) << backend.error().message();
  backend_ = std::move(*backend);
  http_ = std::make_unique<testsupport::HttpClient>(backend_->port());
  const Json side = testsupport::UserPasswordSide(server_->url());
  auto created = http_->Request("POST", "/api/connections", Json{{"name", "kv"}, {"work_connection", side}}.dump());
  ASSERT_TRUE(created.ok() && created->status == 200) << (created.ok() ? created->body : created.error().message());
  connection_id_ = Json::parse(created->body)["id"];
  ASSERT_EQ(Call("PUT", "/connect").status, 204);
}

void KvBackendTest::TearDown() {
  // GoogleTest runs TearDown even after a fatal failure in SetUp, so http_ may still be null here.
  if (http_) {
    for (const auto& bucket : buckets_) (void)Call("DELETE", "/kv_buckets/" + bucket);
  }
  backend_.reset();
}

std::string KvBackendTest::Bucket() const {
  // Test names are unique within a suite, so its tests do not share buckets. This needs a running
  // test: outside one, current_test_info() is null.
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

testsupport::HttpResponse KvBackendTest::Call(const std::string& method, const std::string& path, const Json& body) {
  auto response = http_->Request(method, "/api/connections/" + connection_id_ + path,
                                 body.is_null() ? std::string() : body.dump());
  EXPECT_TRUE(response.ok()) << method << " " << path << ": " << response.error().message();
  return response.ok() ? *response : testsupport::HttpResponse{};
}

KvBackendTest::Json KvBackendTest::Parse(const testsupport::HttpResponse& response) {
  // With exceptions off, a body that is not JSON becomes a discarded value instead of throwing.
  return Json::parse(response.body, nullptr, false);
}

void KvBackendTest::CreateBucket(const Json& config) {
  Json body = config;
  body["bucket"] = Bucket();
  // Recorded before the request, so that a failed assertion below cannot skip the clean-up.
  buckets_.push_back(Bucket());
  auto created = Call("POST", "/kv_buckets", body);
  ASSERT_EQ(created.status, 201) << created.body;
}

std::string KvBackendTest::StartWatch(const std::string& tab_id, const std::string& keys,
                                     const std::string& buffer_size) {
  auto started = Call("PUT", "/kv_buckets/" + Bucket() + "/watch/" + tab_id + "/start?keys=" + keys +
                                 "&bufferSize=" + buffer_size);
  EXPECT_EQ(started.status, 200) << started.body;
  return Parse(started).value("activityId", "");
}

std::unique_ptr<testsupport::WsClient> KvBackendTest::OpenUpdates(const std::string& activity_id) {
  auto opened = testsupport::WsClient::Connect(
      backend_->port(),
      "/api/connections/" + connection_id_ + "/kv_buckets/" + Bucket() + "/watch/" + activity_id + "/updates");
  EXPECT_TRUE(opened.client) << opened.status << " " << opened.error;
  return std::move(opened.client);
}

KvBackendTest::Json KvBackendTest::NextFrame(testsupport::WsClient& socket) {
  testsupport::WsEvent event = socket.Read(std::chrono::seconds(20));
  EXPECT_EQ(event.kind, testsupport::WsEvent::Kind::kText) << event.data << " " << event.close_code;
  // The empty array lets the caller go on after the failure recorded above.
  return event.kind == testsupport::WsEvent::Kind::kText ? Json::parse(event.data) : Json::array();
}

}  // namespace zorv::kv
