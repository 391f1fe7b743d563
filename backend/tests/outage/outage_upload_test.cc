// An upload that the server's outage cuts short cannot remove its chunks
// while the server is gone; they go once the connection is back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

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
using ::testing::HasSubstr;

// 80 blocks of 1 MiB, 83,886,080 bytes, to leave time to stop the server while chunks are still
// being stored. An upload may finish first all the same, hence the attempts.
constexpr size_t kLargeSize = 80 * 1024 * 1024;
constexpr int kAttempts = 5;

class OutageUploadTest : public OutageTest {
 protected:
  void MakeStore() {
    auto js = natsutil::JetStreamContext::New(Direct().connection());
    ASSERT_TRUE(js.ok());
    objectstore::ObjectStoreClient client(platform::Env::Default(), Direct(), *js);
    auto store = client.Create(objectstore::StoreConfig{.bucket = "files"});
    ASSERT_TRUE(store.ok()) << store.error().message();
  }

  // The raw view over the test's own connection, made anew after a restart.
  testsupport::RawObjectStore Raw() { return testsupport::RawObjectStore(Direct(), "files"); }

  // The result the activity ends with, as the activities socket reports it.
  std::string ResultOf(const std::string& activity_id) {
    // This socket goes to the backend, which stays up, so the result can be read while the
    // nats-server is down.
    auto socket =
        testsupport::WsClient::Connect(backend_->port(), "/api/connections/" + connection_id_ + "/activities/");
    EXPECT_TRUE(socket.client) << socket.status << " " << socket.error;
    // An empty string stands for no result; the caller compares with "FAIL", so it counts as an
    // upload that was not cut short.
    if (!socket.client) return "";
    const auto give_up = std::chrono::steady_clock::now() + testsupport::kEventuallyBound;
    while (std::chrono::steady_clock::now() < give_up) {
      testsupport::WsEvent event = socket.client->Read();
      if (event.kind == testsupport::WsEvent::Kind::kTimeout) continue;
      EXPECT_EQ(event.kind, testsupport::WsEvent::Kind::kText) << event.data;
      if (event.kind != testsupport::WsEvent::Kind::kText) return "";
      for (const Json& activity : Json::parse(event.data).value("activities", Json::array())) {
        // An activity whose result is still empty has not ended, so the loop reads on to a later
        // frame.
        if (activity.value("id", "") == activity_id && !activity.value("result", "").empty()) {
          return activity["result"];
        }
      }
    }
    ADD_FAILURE() << "the upload never ended";
    return "";
  }
};

// Repeats upload, stop and restart until an upload fails with chunks already stored, then expects
// the backend to remove those chunks by itself. An attempt whose upload completes proves nothing
// and is followed by another, up to five in all.
TEST_F(OutageUploadTest, ChunksOfAnUploadCutShortByTheOutageAreRemovedOnceTheServerIsBack) {
  MakeStore();
  const std::string file = files_.Join("big.bin");
  {
    // The inner scope closes the file, so its last buffered bytes are written before the backend
    // is asked to read it.
    std::ofstream out(file, std::ios::binary);
    const std::string block(1024 * 1024, 'u');
    for (size_t written = 0; written < kLargeSize; written += block.size()) out.write(block.data(), block.size());
  }

  uint64_t live_bytes = 0;
  bool cut_short = false;
  for (int attempt = 0; attempt < kAttempts && !cut_short; ++attempt) {
    // Taken anew for each attempt: if an earlier upload completed, its object is live by now and
    // belongs in the size expected at the end.
    live_bytes = Raw().Bytes();
    const std::string before = Raw().LiveRecords()["big.bin"];
    auto started = Call("PUT", "/object_stores/files/upload?confirm=true", Json{{"abs_filepaths", {file}}});
    ASSERT_EQ(started.status, 200) << started.body;
    const std::string activity_id = Json::parse(started.body)["activity_id"];
    bool chunks_stored = false;
    ASSERT_TRUE(Eventually(testsupport::kEventuallyBound, "the upload storing chunks or ending", [&] {
      // Chunks without a record show an upload under way. A changed record is the other way out:
      // an upload that completes between two polls would otherwise run the wait into its bound.
      chunks_stored = !Raw().UnnamedChunkSets().empty();
      return chunks_stored || Raw().LiveRecords()["big.bin"] != before;
    }));
    StopServer();
    // The upload fails while the server is gone, and so does its clean-up.
    cut_short = ResultOf(activity_id) == "FAIL" && chunks_stored;
    // Needed after either outcome: another attempt has to upload again, and the clean-up checked
    // below waits for the connection.
    RestartServer();
  }
  ASSERT_TRUE(cut_short) << "every upload finished before the outage";
  // The log says so, and that its chunks wait for the server.
  EXPECT_THAT(backend_->AppLog(), HasSubstr("Failed to upload object"));
  EXPECT_THAT(backend_->AppLog(),
              HasSubstr("could not remove the chunks an upload left; they go once its connection is connected again"));

  // Both must hold: no chunk set lacks a record, and the store is back to its size from before the
  // failed attempt.
  EXPECT_TRUE(Eventually(testsupport::kEventuallyBound, "the chunks without a record to be removed",
                         [&] { return Raw().UnnamedChunkSets().empty() && Raw().Bytes() == live_bytes; }))
      << "chunks without a record: " << testing::PrintToString(Raw().UnnamedChunkSets()) << ", store size "
      << Raw().Bytes() << " for " << live_bytes << " of live objects";
  // Polled as well, since the log line may come after the store already shows the chunks gone.
  EXPECT_TRUE(Eventually(testsupport::kEventuallyBound, "the log to tell the removal", [&] {
    return backend_->AppLog().find("removed the chunks an unfinished upload left") != std::string::npos;
  }));
}

}  // namespace
}  // namespace zorv::outage
