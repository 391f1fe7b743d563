#include "stream/stream_fixture.h"

#include <gtest/gtest.h>

#include "feature/services.h"
#include "natsutil/connection.h"
#include "stream/feature.h"

namespace zorv::stream {

void StreamFeatureTest::SetUp() {
  auto opened = datastore::SqliteDatastore::Open(dir_.path(), logging::Logger());
  ASSERT_TRUE(opened.ok());
  db_ = std::move(opened.value());
  connection::SecretBox::Key key{};
  auto storage = connection::NewDatastoreConnectionStorage(
      *db_, std::make_shared<const connection::SecretBox>(connection::SecretBox::WithKey(key)));
  ASSERT_TRUE(storage.ok());
  records_ = std::make_shared<connection::ConnectionRecords>(
      std::shared_ptr<connection::ConnectionStorage>(std::move(storage.value())),
      std::make_shared<const connection::ContextReader>(connection::ContextReader::Options{}), logging::Logger());
  connection::ConnectionManagerOptions options;
  options.source = records_;
  manager_ = connection::NewConnectionManager(options);
  records_->SetManager(manager_.get());
  feature::Services services;
  services.connection_manager = manager_.get();
  services.connection_records = records_.get();
  services.datastore = db_.get();
  services.cache = &cache_;
  routes_ = std::make_unique<feature::Routes>(router_);
  base::Status started = Start(services, *routes_);
  ASSERT_TRUE(started.ok()) << started.error().message();
  id_ = CreateConnection();
}

void StreamFeatureTest::TearDown() {
  jsm_.reset();
  records_->SetManager(nullptr);
  manager_.reset();
}

std::string StreamFeatureTest::CreateConnection(const connection::StreamSettings& settings) {
  connection::Connection record;
  record.name = "app";
  record.work_connection.url = server_->url();
  record.work_connection.authentication_type = std::string(connection::kAuthUsernamePassword);
  record.work_connection.username_password = connection::UsernamePassword{"app", "app-secret"};
  record.stream_settings = settings;
  auto err = records_->CreateConnection(record);
  EXPECT_TRUE(err.ok());
  return record.id;
}

testsupport::RecordingWriter StreamFeatureTest::Call(const std::string& method, const std::string& path,
                                                     const std::string& body) {
  testsupport::RecordingWriter w;
  httputil::Request r = testsupport::MakeRequest(method, "/api/connections/" + id_ + path);
  r.body = body;
  router_.ServeHTTP(w, r);
  return w;
}

nlohmann::ordered_json StreamFeatureTest::Body(const testsupport::RecordingWriter& w) {
  auto json = nlohmann::ordered_json::parse(w.body(), nullptr, false);
  return json.is_discarded() ? nlohmann::ordered_json::object() : json;
}

connection::JetStreamManager& StreamFeatureTest::Jsm() {
  if (!jsm_) {
    natsutil::ConnectOptions options;
    options.url = server_->url();
    options.has_user_password = true;
    options.user = "app";
    options.password = "app-secret";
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
