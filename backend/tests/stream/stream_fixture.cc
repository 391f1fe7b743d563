/*
 * Runs the stream feature for a test on an in-memory router, with requests handed to it directly.
 * SetUp opens the services, starts the feature under the fixture's root context and stores one
 * connection, whose id Call puts into its paths. Jsm reaches the same server as the same user but
 * past the routes, so a test can prepare streams and check results independently. TearDown cancels
 * the root before it closes the services.
 */
#include "stream/stream_fixture.h"

#include <gtest/gtest.h>

#include "feature/services.h"
#include "natsutil/connection.h"
#include "stream/feature.h"

namespace zorv::stream {

void StreamFeatureTest::SetUp() {
  base::Status opened = connected_.Open();
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  feature::Services services = connected_.Services();
  // The fixture's own environment, root and cache replace those from Services(), so a test can
  // limit the feature's threads and cancel its work.
  services.env = &threads_;
  services.root_ctx = root_ctx_;
  services.cache = &cache_;
  routes_ = std::make_unique<feature::Routes>(router_);
  base::Status started = Start(services, *routes_);
  ASSERT_TRUE(started.ok()) << started.error().message();
  id_ = CreateConnection();
}

void StreamFeatureTest::TearDown() {
  // Cancelled first, so that work under the root is told to stop while the services are still
  // open.
  root_ctx_->Cancel();
  jsm_.reset();
  connected_.Close();
}

std::string StreamFeatureTest::CreateConnection(const connection::StreamSettings& settings) {
  return connected_.AddConnection(server_->url(), "app", "app-secret", "app", settings);
}

testsupport::RecordingWriter StreamFeatureTest::Call(const std::string& method, const std::string& path,
                                                     const std::string& body) {
  testsupport::RecordingWriter w;
  httputil::Request r = testsupport::MakeRequest(method, "/api/connections/" + id_ + path);
  r.body = body;
  // A child of the root, so cancelling the root ends the request too.
  r.ctx = base::Context::WithCancel(root_ctx_);
  router_.ServeHTTP(w, r);
  return w;
}

nlohmann::ordered_json StreamFeatureTest::Body(const testsupport::RecordingWriter& w) {
  // The last argument turns off exceptions: bad JSON comes back as a discarded value.
  auto json = nlohmann::ordered_json::parse(w.body(), nullptr, false);
  return json.is_discarded() ? nlohmann::ordered_json::object() : json;
}

connection::JetStreamManager& StreamFeatureTest::Jsm() {
  // Connects on first use; later calls share the manager until TearDown.
  if (!jsm_) {
    natsutil::ConnectOptions options = testsupport::UserConnectOptions(server_->url(), "app", "app-secret");
    auto conn = natsutil::Connection::Connect(options);
    EXPECT_TRUE(conn.ok());
    jsm_ = std::make_unique<connection::JetStreamManager>(*conn, connection::JetStreamManagerOptions{});
  }
  return *jsm_;
}

void StreamFeatureTest::CreateStream(const std::string& name, const std::string& subject) {
  // Streams live on the suite's server: start each test from none.
  auto deleted = Jsm().Request("STREAM.DELETE." + name);
  (void)deleted;
  auto created = Jsm().Request("STREAM.CREATE." + name,
                               nlohmann::json{{"name", name}, {"subjects", {subject}}, {"storage", "memory"}});
  ASSERT_TRUE(created.ok()) << created.error().message();
}

nlohmann::json StreamFeatureTest::ConsumerInfo(const std::string& stream, const std::string& consumer) {
  auto info = Jsm().Request("CONSUMER.INFO." + stream + "." + consumer);
  EXPECT_TRUE(info.ok()) << info.error().message();
  return info.ok() ? *info : nlohmann::json::object();
}

bool StreamFeatureTest::ConsumerExists(const std::string& stream, const std::string& consumer) {
  return Jsm().Request("CONSUMER.INFO." + stream + "." + consumer).ok();
}

}  // namespace zorv::stream
