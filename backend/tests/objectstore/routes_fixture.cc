/*
 * Builds an object-store backend inside the test process and lets tests drive it: requests go
 * straight into a router, while stores and objects are prepared over a second, direct connection
 * to the same server. A transfer begins with a PUT that answers an activity ID, and its outcome is
 * then read from the activity manager's updates, not from the response. The connection ID joins
 * the two sides, as both the request path and the subscription use it. Transfer threads work with
 * objects the fixture owns, so teardown ends the router before anything else.
 */
#include "objectstore/routes_fixture.h"

#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>

#include "base/base64.h"
#include "feature/routes.h"
#include "feature/services.h"
#include "natsutil/jetstream_context.h"
#include "objectstore/feature.h"
#include "platform/env.h"
#include "support/object_store_client.h"

namespace zorv::objectstore {

// With seed 0, byte 8 is (248 + 1) % 251 = 249 and byte 9 is (279 + 1) % 251 = 29. Without i / 7
// the pattern would repeat every 251 bytes; with it the period is 1757, so swapping two
// neighbouring 128 KiB chunks changes the data.
std::string TestBytes(size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + i / 7 + seed) % 251);
  return data;
}

std::string TestDigest(const std::string& data) {
  unsigned char raw[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), raw);
  return "SHA-256=" + base::Base64UrlEncode(std::string(reinterpret_cast<char*>(raw), sizeof(raw)));
}

void ObjectStoreRoutesTest::SetUp() {
  base::Status opened = connected_.Open();
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  // Updates as soon as anything changes, so that tests see every step.
  activities_ = activity::NewActivityManager(platform::Env::Default(), logging::Logger(),
                                             activity::ManagerOptions{.period = std::chrono::milliseconds(1)})
                    .value();
  connection_id_ = connected_.AddConnection(server_->url(), "app", "app-secret", "objects");
  ASSERT_FALSE(connection_id_.empty());

  router_ = std::make_unique<httputil::Router>();
  feature::Services services = connected_.Services();
  services.env = &threads_;
  // The services get plain pointers, so the fixture's members must outlive the handlers in the
  // router.
  services.activity_manager = activities_.get();
  services.cache = &cache_;
  feature::Routes routes(*router_);
  // Qualified, because the fixture's own Start hides the free function here.
  ASSERT_TRUE(objectstore::Start(services, routes).ok());

  auto direct =
      testsupport::ConnectObjectStoreClient(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
  ASSERT_TRUE(direct.ok()) << direct.error().message();
  conn_ = direct->conn;
  jsm_ = std::move(direct->jsm);
  client_ = std::move(direct->client);
}

void ObjectStoreRoutesTest::TearDown() {
  // Goes first: it joins the transfer threads, which would otherwise run on while their stores are
  // deleted and the manager shuts down.
  router_.reset();
  // Null when SetUp stopped at a failed assertion, since googletest runs TearDown even then.
  if (client_) {
    for (const auto& bucket : buckets_) (void)client_->Delete(bucket);
  }
  if (activities_) activities_->Shutdown();
  connected_.Close();
}

std::string ObjectStoreRoutesTest::Bucket() const {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

ObjectStoreRoutesTest::Answer ObjectStoreRoutesTest::Call(const std::string& method,
                                                          const std::string& path_and_query,
                                                          const std::string& body) {
  testsupport::RecordingWriter w;
  httputil::Request r = testsupport::MakeRequest(method, "/api/connections/" + connection_id_ + path_and_query);
  r.body = body;
  router_->ServeHTTP(w, r);
  return {w.Status(), w.body()};
}

ObjectStore ObjectStoreRoutesTest::MakeStore(const std::string& bucket) {
  std::string name = bucket.empty() ? Bucket() : bucket;
  auto store = client_->Create(StoreConfig{.bucket = name});
  EXPECT_TRUE(store.ok()) << store.error().message();
  buckets_.push_back(name);
  return *store;
}

ObjectInfo ObjectStoreRoutesTest::Put(const ObjectStore& store, const std::string& name, const std::string& data) {
  size_t at = 0;
  // The offset lives outside the lambda, so each call goes on where the last one stopped: 10 bytes
  // read through a 4-byte buffer give 4, 4, 2 and then 0 with an OK status.
  auto info = store.Put(ObjectMeta{.name = name}, [&](char* buffer, size_t size) {
    size_t n = std::min(size, data.size() - at);
    std::copy_n(data.data() + at, n, buffer);
    at += n;
    return activity::IoResult{n, base::Ok()};
  });
  EXPECT_TRUE(info.ok()) << name << ": " << info.error().message();
  return info.ok() ? *info : ObjectInfo{};
}

std::string ObjectStoreRoutesTest::Start(const std::string& path_and_query, const nlohmann::json& body) {
  Answer answer = Call("PUT", path_and_query, body.dump());
  EXPECT_EQ(answer.status, 200) << answer.body;
  return answer.Json().value("activity_id", "");
}

ObjectStoreRoutesTest::Ending ObjectStoreRoutesTest::WaitForEnd(
    const std::string& activity_id, const std::function<void(const activity::ActivityStatus&)>& on_update) {
  auto ctx = base::Context::WithTimeout(base::Context::Background(), std::chrono::seconds(60)).value();
  auto subscription = activities_->Subscribe(ctx, connection_id_);
  Ending ending;
  while (auto update = subscription->Next()) {
    for (const auto& status : update->activities) {
      if (status.id != activity_id) continue;
      ending.max_progress = std::max(ending.max_progress, status.progress);
      // Compares with the last subtitle only, so one that comes back after another is listed
      // again.
      if (!status.subtitle.empty() && (ending.subtitles.empty() || ending.subtitles.back() != status.subtitle)) {
        ending.subtitles.push_back(status.subtitle);
      }
      // Runs before the result is checked, so the callback also sees the final status.
      if (on_update) on_update(status);
      if (!status.result.empty()) {
        ending.status = status;
        return ending;
      }
    }
  }
  ADD_FAILURE() << "activity " << activity_id << " did not end";
  return ending;
}

std::vector<std::string> ObjectStoreRoutesTest::FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory order is unspecified, hence the sort. Subfolders are listed too, but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zorv::objectstore
