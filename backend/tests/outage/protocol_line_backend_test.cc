// Lines longer than the server takes: names that would make them are refused
// before anything is sent, and a connection the server closes all the same
// is opened again. Against a real nats-server and the real backend; the
// work side goes through a relay that can slip a line of its own into what
// the backend sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "outage/outage_fixture.h"
#include "support/injecting_link.h"

namespace zorv::outage {
namespace {

using ::testing::HasSubstr;

bool WorkSideIs(const Json& frame, const std::string& status) {
  return frame["work_status"].is_object() && frame["work_status"].value("status", "") == status;
}

class ProtocolLineTest : public OutageTest {
 protected:
  std::string WorkURL() override {
    auto link = testsupport::InjectingLink::Start(nats_->client_port());
    EXPECT_TRUE(link.ok()) << link.error().message();
    if (!link.ok()) return nats_->url();
    link_ = std::move(*link);
    return link_->url();
  }

  void TearDown() override {
    OutageTest::TearDown();
    link_.reset();
  }

  // A stream and a bucket with a key for the routes to name.
  void MakeFixtures() {
    auto stream = Call("POST", "/streams/from-config",
                       Json{{"name", "KEEP"}, {"subjects", {"keep.>"}}, {"storage", "memory"}, {"num_replicas", 1}});
    ASSERT_EQ(stream.status, 201) << stream.body;
    ASSERT_EQ(Call("POST", "/kv_buckets", Json{{"bucket", "cfg"}, {"storage", "memory"}}).status, 201);
    ASSERT_EQ(Call("PUT", "/kv_buckets/cfg/keys/k", Json{{"value", "v1"}}).status, 204);
  }

  std::unique_ptr<testsupport::InjectingLink> link_;
};

TEST_F(ProtocolLineTest, OverLongNamesAreRefusedAndTheConnectionStaysUsable) {
  MakeFixtures();
  const std::string stream(10000, 'S');
  const std::string consumer(5000, 'c');
  const std::string key(4100, 'k');
  const std::string bucket(2000, 'b');
  struct Route {
    std::string method;
    std::string path;
    Json body;
    std::string field;
  };
  const Route routes[] = {
      {"GET", "/streams/" + stream, nullptr, "stream name"},
      {"POST", "/streams", {{"name", stream}, {"subjects", {"long"}}, {"storage", "memory"}, {"num_replicas", 1}},
       "stream name"},
      {"GET", "/streams/KEEP/consumers/" + consumer, nullptr, "consumer name"},
      {"POST", "/streams/KEEP/consumers", {{"config", {{"durable_name", consumer}, {"ack_policy", "explicit"}}}},
       "consumer name"},
      {"GET", "/kv_buckets/cfg/keys/" + key, nullptr, "key"},
      {"POST", "/kv_buckets/cfg/keys", {{"key", key}, {"value", "v"}}, "key"},
      {"PUT", "/kv_buckets/cfg/keys/" + key, {{"value", "v"}}, "key"},
      {"PUT", "/kv_buckets/cfg/keys/" + key + "/delete", nullptr, "key"},
      {"GET", "/kv_buckets/" + bucket, nullptr, "bucket name"},
      {"POST", "/kv_buckets", {{"bucket", bucket}}, "bucket name"},
      {"GET", "/object_stores/" + bucket, nullptr, "object store name"},
  };
  for (const Route& route : routes) {
    const std::string what = route.method + " " + route.path.substr(0, 40);
    auto answer = Call(route.method, route.path, route.body.is_null() ? std::string() : route.body.dump());
    EXPECT_EQ(answer.status, 400) << what << ": " << answer.body.substr(0, 300);
    EXPECT_THAT(answer.body, HasSubstr(route.field + " is too long")) << what;
    EXPECT_THAT(answer.body, HasSubstr("4096-byte protocol line")) << what;
    // Nothing reached the server: the connection still answers.
    auto after = Call("GET", "/kv_buckets/cfg/keys/k");
    EXPECT_EQ(after.status, 200) << "after " << what << ": " << after.body;
  }
}

TEST_F(ProtocolLineTest, AConnectionTheServerClosesIsOpenedAgain) {
  // The server ends the work side's connection for a line over its limit;
  // nats.c does not reconnect after that by itself.
  link_->Inject("PUB " + std::string(5000, 'x') + " 0\r\n\r\n");
  WaitForStatus(
      [](const Json& f) {
        return WorkSideIs(f, "RECONNECTING") &&
               f["work_status"].value("disconnect_error", "").find("maximum control line exceeded") !=
                   std::string::npos;
      },
      "reconnecting with the server's reason");
  WaitForStatus(
      [](const Json& f) { return WorkSideIs(f, "CONNECTED") && !f["work_status"].contains("disconnect_error"); },
      "connected again");
  auto streams = Call("GET", "/streams");
  EXPECT_EQ(streams.status, 200) << streams.body;
}

}  // namespace
}  // namespace zorv::outage
