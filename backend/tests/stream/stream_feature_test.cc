// The feature's start: it publishes its service for the features started
// after it, and adds nothing when the global settings cannot be read.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cache/cache.h"
#include "datastore/datastore.h"
#include "feature/routes.h"
#include "feature/services.h"
#include "globalsettings/service.h"
#include "httputil/http.h"
#include "stream/feature.h"
#include "stream/service.h"
#include "support/connected_services.h"
#include "support/recording_writer.h"

namespace zorv::stream {
namespace {

// Fills feature::Services by hand and leaves the call of Start to the test, which can then change
// the database first and look at what was published and routed.
class StreamFeatureStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::Status opened = connected_.Open(/*attach=*/false);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    services_.env = &platform::Env::Default();
    services_.connection_manager = connected_.manager().get();
    services_.datastore = &connected_.db();
    services_.cache = &cache_;
    services_.published = &published_;
    services_.root_ctx = base::Context::WithCancel(base::Context::Background());
  }

  // The status shows whether the route exists: 200 when Start added it, 404 when the router does
  // not know the path.
  int StatusOf(const std::string& path) {
    testsupport::RecordingWriter w;
    httputil::Request r;
    r.method = "POST";
    r.path = r.target = path;
    r.body = R"({"name":"P","max_msgs":0})";
    router_.ServeHTTP(w, r);
    return w.Status();
  }

  testsupport::ConnectedServices connected_;
  cache::Cache cache_;
  feature::Published published_;
  feature::Services services_;
  httputil::Router router_;
};

// No connection with this id is stored, yet the preview is expected to answer 200.
constexpr char kPreview[] = "/api/connections/00000000-0000-4000-8000-000000000000/streams/preview-config";

TEST_F(StreamFeatureStartTest, PublishesItsServiceAndAddsTheRoutes) {
  feature::Routes routes(router_);
  ASSERT_TRUE(Start(services_, routes).ok());
  EXPECT_NE(published_.streams, nullptr);
  EXPECT_EQ(StatusOf(kPreview), 200);
}

TEST_F(StreamFeatureStartTest, UnreadableGlobalSettingsStopTheStart) {
  // The unreadable record has to be stored before Start runs, since Start reads the settings.
  ASSERT_TRUE(connected_.db().Update([](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(globalsettings::kBucketName);
    if (!bucket.ok()) return bucket.error();
    return bucket->Put(globalsettings::kRecordKey, "\xc1");
  }).ok());
  feature::Routes routes(router_);
  base::Status failed = Start(services_, routes);
  ASSERT_FALSE(failed.ok());
  // rfind from position 0 can match only at the very beginning, so this checks the prefix and
  // leaves the cause after it open.
  EXPECT_EQ(failed.error().message().rfind("failed to initialize global settings service: ", 0), 0u)
      << failed.error().message();
  // A failed start must leave nothing half done: neither a published service nor a route.
  EXPECT_EQ(published_.streams, nullptr);
  EXPECT_EQ(StatusOf(kPreview), 404);
}

}  // namespace
}  // namespace zorv::stream
