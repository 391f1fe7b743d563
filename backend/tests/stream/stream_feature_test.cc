// The feature's start: it publishes its service for the features started
// after it, and adds nothing when the global settings cannot be read.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cache/cache.h"
#include "connection/manager.h"
#include "connection/records.h"
#include "datastore/datastore.h"
#include "feature/routes.h"
#include "feature/services.h"
#include "globalsettings/service.h"
#include "httputil/http.h"
#include "stream/feature.h"
#include "stream/service.h"
#include "support/recording_writer.h"
#include "support/temp_dir.h"

namespace zorv::stream {
namespace {

class StreamFeatureStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    services_.connection_manager = manager_.get();
    services_.datastore = db_.get();
    services_.cache = &cache_;
    services_.published = &published_;
  }

  int StatusOf(const std::string& path) {
    testsupport::RecordingWriter w;
    httputil::Request r;
    r.method = "POST";
    r.path = r.target = path;
    r.body = R"({"name":"P","max_msgs":0})";
    router_.ServeHTTP(w, r);
    return w.Status();
  }

  testsupport::TempDir dir_;
  std::unique_ptr<datastore::SqliteDatastore> db_;
  std::shared_ptr<connection::ConnectionRecords> records_;
  std::shared_ptr<connection::ConnectionManagerControl> manager_;
  cache::Cache cache_;
  feature::Published published_;
  feature::Services services_;
  httputil::Router router_;
};

constexpr char kPreview[] = "/api/connections/00000000-0000-4000-8000-000000000000/streams/preview-config";

TEST_F(StreamFeatureStartTest, PublishesItsServiceAndAddsTheRoutes) {
  feature::Routes routes(router_);
  ASSERT_TRUE(Start(services_, routes).ok());
  EXPECT_NE(published_.streams, nullptr);
  EXPECT_EQ(StatusOf(kPreview), 200);
}

TEST_F(StreamFeatureStartTest, UnreadableGlobalSettingsStopTheStart) {
  ASSERT_TRUE(db_->Update([](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(globalsettings::kBucketName);
    if (!bucket.ok()) return bucket.error();
    return bucket->Put(globalsettings::kRecordKey, "\xc1");
  }).ok());
  feature::Routes routes(router_);
  base::Status failed = Start(services_, routes);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message().rfind("failed to initialize global settings service: ", 0), 0u)
      << failed.error().message();
  EXPECT_EQ(published_.streams, nullptr);
  EXPECT_EQ(StatusOf(kPreview), 404);
}

}  // namespace
}  // namespace zorv::stream
