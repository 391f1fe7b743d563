/*
 * Runs the key-value routes inside the test process and gives tests short calls to reach them.
 * SetUp opens the services, connects to the server and only then starts the feature on a router; a
 * second connection of its own serves the direct JetStream calls. Requests go straight into the
 * router and a recording writer catches the answer, so no HTTP socket is involved. Buckets made
 * through CreateBucket are noted by stream name, and TearDown deletes them over the direct
 * connection.
 */
#include "kv/kv_fixture.h"

#include "feature/routes.h"
#include "feature/services.h"
#include "kv/feature.h"
#include "natsutil/connection.h"
#include "support/recording_writer.h"

namespace zorv::kv {

void KvRoutesTest::SetUp() {
  base::Status opened = connected_.Open();
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  activities_ = activity::NewActivityManager(platform::Env::Default(), logging::Logger()).value();
  connection_id_ = connected_.AddConnection(server_->url(), "app", "app-secret", "kv");
  ASSERT_FALSE(connection_id_.empty());
  ASSERT_TRUE(connected_.manager()->Connect(connection_id_).success);

  router_ = std::make_unique<httputil::Router>();
  feature::Services services = connected_.Services();
  services.env = &threads_;
  services.activity_manager = activities_.get();
  services.cache = &cache_;
  feature::Routes routes(*router_);
  ASSERT_TRUE(kv::Start(services, routes).ok());

  auto conn = natsutil::Connection::Connect(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  jsm_ = std::make_unique<connection::JetStreamManager>(*conn, connection::JetStreamManagerOptions{});
}

void KvRoutesTest::TearDown() {
  // The router goes first, so no route can be called while the services behind it shut down.
  router_.reset();
  // jsm_ is still null when SetUp stopped at an early assertion. Results are ignored because a
  // test may have deleted its stream itself.
  if (jsm_) {
    for (const auto& stream : streams_) (void)jsm_->Request("STREAM.DELETE." + stream);
  }
  if (activities_) activities_->Shutdown();
  connected_.Close();
}

std::string KvRoutesTest::Bucket() const {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

KvRoutesTest::Answer KvRoutesTest::CallText(const std::string& method, const std::string& path_and_query,
                                        const std::string& body) {
  testsupport::RecordingWriter w;
  httputil::Request r = testsupport::MakeRequest(method, "/api/connections/" + connection_id_ + path_and_query);
  r.body = body;
  router_->ServeHTTP(w, r);
  return {w.Status(), w.body()};
}

void KvRoutesTest::CreateBucket(const nlohmann::json& config) {
  // Noted before the request, so the stream is also deleted when the status check below fails.
  streams_.push_back("KV_" + config.value("bucket", ""));
  Answer created = Call("POST", "/kv_buckets", config);
  ASSERT_EQ(created.status, 201) << created.body;
}

uint64_t KvRoutesTest::Put(const std::string& bucket, const std::string& key, const std::string& value) {
  Answer put = Call("PUT", "/kv_buckets/" + bucket + "/keys/" + key, nlohmann::json{{"value", value}});
  EXPECT_EQ(put.status, 204) << put.body;
  // The PUT answers 204 without the revision, so it is read back from the key.
  Answer got = Call("GET", "/kv_buckets/" + bucket + "/keys/" + key);
  EXPECT_EQ(got.status, 200) << got.body;
  return got.Json().value("revision", uint64_t{0});
}

}  // namespace zorv::kv
