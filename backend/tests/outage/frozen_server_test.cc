// A server that stops answering while uploads keep its connection full: the
// process is stopped (SIGSTOP), so its sockets stay open and take nothing
// more, as a hung server or a path that drops packets without a reset
// looks. The backend notices it as it notices a server that is gone: the
// status and a key-value watch say so, requests fail with a reason, the
// uploads end in failure, and once the server answers again no chunk set
// of theirs is left in the store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "natsutil/connection.h"
#include "natsutil/jetstream_context.h"
#include "objectstore/client.h"
#include "outage/outage_fixture.h"
#include "platform/env.h"
#include "support/eventually.h"
#include "support/raw_object_store.h"
#include "support/ws_client.h"

namespace zorv::outage {
namespace {

using testsupport::Eventually;
using testsupport::kEventuallyBound;
using testsupport::WsClient;
using testsupport::WsEvent;
using ::testing::AnyOf;
using ::testing::HasSubstr;

// Two uploads keep up to 32 chunks of 128 KiB each unacknowledged, 8 MiB in
// all: more than loopback's socket buffers take from a client the server no
// longer reads. Each file is larger by what an upload sends before the test
// sees its first chunks stored.
constexpr size_t kUploadSize = 24 * 1024 * 1024;
constexpr int kFreezeAttempts = 5;

// What a refusal says when the server stopped answering: the connection is
// down; or it went down while the request waited for its answer, or while
// the request was being sent; or the answer did not come in the request's
// time, when the request went out before the connection was found stalled.
const auto kOutageReason =
    AnyOf(HasSubstr(natsutil::kNotConnectedText), HasSubstr("connection to the NATS server was lost"),
          HasSubstr(natsutil::kWriteStalledText), HasSubstr("cannot send to the NATS server: "), HasSubstr(": Timeout"));

class FrozenServerTest : public OutageTest {
 protected:
  void MakeStoreAndBucket() {
    auto js = natsutil::JetStreamContext::New(Direct().connection());
    ASSERT_TRUE(js.ok());
    objectstore::ObjectStoreClient client(platform::Env::Default(), Direct(), *js);
    auto store = client.Create(objectstore::StoreConfig{.bucket = "files"});
    ASSERT_TRUE(store.ok()) << store.error().message();
    ASSERT_EQ(Call("POST", "/kv_buckets", Json{{"bucket", "cfg"}, {"storage", "file"}}).status, 201);
  }

  // Two files of one name in two folders.
  std::vector<std::string> WriteFiles() {
    std::vector<std::string> paths;
    const std::string block(1024 * 1024, 'f');
    for (const char* folder : {"first", "second"}) {
      std::filesystem::create_directories(files_.Join(folder));
      paths.push_back(files_.Join(std::string(folder) + "/big.bin"));
      std::ofstream out(paths.back(), std::ios::binary);
      for (size_t written = 0; written < kUploadSize; written += block.size()) out.write(block.data(), block.size());
    }
    return paths;
  }

  testsupport::RawObjectStore Raw() { return testsupport::RawObjectStore(Direct(), "files"); }

  // The updates socket of a watch of every key of "cfg", past its history.
  std::unique_ptr<WsClient> WatchBucket() {
    auto started = Call("PUT", "/kv_buckets/cfg/watch/tab/start?keys=%3E");
    EXPECT_EQ(started.status, 200) << started.body;
    if (started.status != 200) return nullptr;
    const std::string activity_id = Json::parse(started.body)["activityId"];
    auto opened = WsClient::Connect(backend_->port(), "/api/connections/" + connection_id_ + "/kv_buckets/cfg/watch/" +
                                                          activity_id + "/updates");
    EXPECT_TRUE(opened.client) << opened.status << " " << opened.error;
    if (!opened.client) return nullptr;
    EXPECT_EQ(NextFrame(*opened.client), Json::array());
    return std::move(opened.client);
  }

  static Json NextFrame(WsClient& socket) {
    WsEvent event = socket.Read(kEventuallyBound);
    EXPECT_EQ(event.kind, WsEvent::Kind::kText) << event.data << " " << event.close_code;
    return event.kind == WsEvent::Kind::kText ? Json::parse(event.data) : Json();
  }
  // The watch's next word on its state, past changes (a put of the test
  // that went out before the server stopped is stored when it goes on).
  static Json NextStatus(WsClient& socket) {
    Json frame = NextFrame(socket);
    while (frame.is_array()) frame = NextFrame(socket);
    return frame;
  }

  // Starts one upload per file, together.
  std::vector<std::string> StartUploads(const std::vector<std::string>& paths) {
    std::vector<std::string> ids(paths.size());
    std::latch together(static_cast<std::ptrdiff_t>(paths.size()));
    std::vector<std::thread> uploads;
    for (size_t i = 0; i < paths.size(); ++i) {
      uploads.emplace_back([&, i] {
        together.arrive_and_wait();
        auto started = Call("PUT", "/object_stores/files/upload?confirm=true", Json{{"abs_filepaths", {paths[i]}}});
        EXPECT_EQ(started.status, 200) << started.body;
        if (started.status == 200) ids[i] = Json::parse(started.body).value("activity_id", "");
      });
    }
    for (std::thread& upload : uploads) upload.join();
    return ids;
  }

  // Reads the activities socket until each activity has a result; the last
  // state of each.
  std::map<std::string, Json> Results(WsClient& socket, const std::vector<std::string>& ids) {
    auto ended = [&] {
      return std::ranges::all_of(
          ids, [&](const std::string& id) { return activities_.contains(id) && activities_[id].contains("result"); });
    };
    const auto give_up = std::chrono::steady_clock::now() + kEventuallyBound;
    while (!ended()) {
      WsEvent event = socket.Read(kEventuallyBound);
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "the uploads never ended";
        break;
      }
      if (event.kind != WsEvent::Kind::kText) {
        ADD_FAILURE() << "the activities socket ended or fell silent: " << event.data;
        break;
      }
      const Json frame = Json::parse(event.data);
      for (const Json& activity : frame["activities"]) activities_[activity.value("id", "")] = activity;
    }
    return activities_;
  }

  std::map<std::string, Json> activities_;
};

TEST_F(FrozenServerTest, AServerThatStopsAnsweringWhileUploadsFillTheConnectionIsNoticed) {
  MakeStoreAndBucket();
  const std::vector<std::string> files = WriteFiles();
  auto watch = WatchBucket();
  ASSERT_TRUE(watch);
  auto opened = WsClient::Connect(backend_->port(), "/api/connections/" + connection_id_ + "/activities");
  ASSERT_TRUE(opened.client) << opened.status << " " << opened.error;
  WsClient& activities = *opened.client;

  // Both uploads must still be running when the server stops: an attempt in
  // which one finished first is made again.
  bool both_cut_short = false;
  for (int attempt = 0; attempt < kFreezeAttempts && !both_cut_short; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ASSERT_TRUE(Eventually(kEventuallyBound, "no chunk set without a record before the uploads",
                           [&] { return Raw().UnnamedChunkSets().empty(); }));
    const std::string before = Raw().LiveRecords()["big.bin"];
    const std::vector<std::string> ids = StartUploads(files);
    ASSERT_FALSE(ids[0].empty() || ids[1].empty());
    ASSERT_TRUE(Eventually(kEventuallyBound, "both uploads storing chunks", [&] {
      return Raw().UnnamedChunkSets().size() >= 2 || Raw().LiveRecords()["big.bin"] != before;
    }));

    ASSERT_TRUE(FreezeServer());
    struct Resume {
      testsupport::NatsServer& nats;
      ~Resume() { nats.Thaw(); }
    } resume{*nats_};
    auto put = std::async(std::launch::async, [&] { return Call("PUT", "/kv_buckets/cfg/keys/k", Json{{"value", "v"}}); });
    auto create = std::async(std::launch::async, [&, name = "FROZEN" + std::to_string(attempt)] {
      return Call("POST", "/streams", Json{{"name", name}, {"subjects", {name}}, {"storage", "file"}});
    });

    // All of this happens while the server is still stopped.
    ASSERT_NO_FATAL_FAILURE(WaitForStatus(
        [](const Json& f) {
          return f["work_status"].value("status", "") == "RECONNECTING" &&
                 f["sys_status"].value("status", "") == "RECONNECTING";
        },
        "reconnecting while the server is stopped"));
    EXPECT_EQ(NextStatus(*watch), (Json{{"status", "stopped"}, {"reason", natsutil::kNotConnectedText}}));
    for (auto* answer : {&put, &create}) {
      const testsupport::HttpResponse refused = answer->get();
      EXPECT_GE(refused.status, 500) << refused.body;
      EXPECT_THAT(refused.body, kOutageReason);
    }
    std::map<std::string, Json> ended = Results(activities, ids);
    ASSERT_TRUE(ended[ids[0]].is_object() && ended[ids[1]].is_object());
    both_cut_short = ended[ids[0]].value("result", "") == "FAIL" && ended[ids[1]].value("result", "") == "FAIL";
    for (const std::string& id : ids) {
      const Json& upload = ended[id];
      if (upload.value("result", "") != "FAIL") continue;
      const std::string reason = upload.value("failed_long_message", upload.value("failed_short_message", ""));
      EXPECT_THAT(reason, HasSubstr("cannot put object \"big.bin\": ")) << upload.dump();
      // The system's words, not the client library's error numbers.
      EXPECT_FALSE(std::regex_search(reason, std::regex("(send|recv) error: [0-9]+"))) << reason;
    }

    ThawServer();
    EXPECT_EQ(NextStatus(*watch), (Json{{"status", "resumed"}}));
  }
  ASSERT_TRUE(both_cut_short) << "an upload finished before the server stopped in every attempt";

  EXPECT_TRUE(Eventually(kEventuallyBound, "no chunk set without a record",
                         [&] { return Raw().UnnamedChunkSets().empty(); }))
      << "chunks without a record: " << testing::PrintToString(Raw().UnnamedChunkSets());
  EXPECT_THAT(backend_->AppLog(), HasSubstr("removed the chunks an unfinished upload left"));
}

}  // namespace
}  // namespace zorv::outage
