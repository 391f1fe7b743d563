// What the backend does while the server of a connection is gone: every
// write fails at once with "not connected" and never reaches the server
// once it is back; every read answers the outage instead of empty or old
// data. Against a real nats-server that the test stops and starts again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "natsutil/jetstream_context.h"
#include "objectstore/client.h"
#include "outage/outage_fixture.h"
#include "platform/env.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace zorv::outage {
namespace {

using ::testing::HasSubstr;

// How a route answers while the connection is down.
enum class Refusal {
  kError,    // the error answer with the not-connected text
  kPerItem,  // 200 with the not-connected text as the error of each item
};

struct Route {
  std::string method;
  std::string path;
  std::string body;
  Refusal refusal = Refusal::kError;
};

void ExpectRefused(const Route& route, const testsupport::HttpResponse& answer) {
  const std::string what = route.method + " " + route.path + ": " + answer.body;
  switch (route.refusal) {
    case Refusal::kError:
      EXPECT_GE(answer.status, 500) << what;
      EXPECT_THAT(answer.body, HasSubstr(natsutil::kNotConnectedText)) << what;
      break;
    case Refusal::kPerItem:
      EXPECT_EQ(answer.status, 200) << what;
      EXPECT_THAT(answer.body, HasSubstr(natsutil::kNotConnectedText)) << what;
      break;
  }
}

class OutageRoutesTest : public OutageTest {
 protected:
  // Streams, a consumer, a bucket with a key, an object store with an
  // object, a stream that takes publishes and a collection to run from, all
  // on file storage so that they outlast the server's restart.
  void MakeFixtures() {
    for (const char* name : {"KEEP", "GONE", "PUB"}) {
      const std::string subject = std::string(name) == "KEEP" ? "keep.>" : std::string(name) == "PUB" ? "pub.>" : "gone";
      auto created = Call("POST", "/streams/from-config",
                          Json{{"name", name}, {"subjects", {subject}}, {"storage", "file"}, {"num_replicas", 1},
                               {"retention", "limits"}, {"discard", "old"}});
      ASSERT_EQ(created.status, 201) << created.body;
    }
    natsConnection* nc = Direct().connection()->raw();
    for (int i = 0; i < 3; ++i) {
      natsMsg* ack = nullptr;
      ASSERT_EQ(natsConnection_RequestString(&ack, nc, "keep.a", "x", 5000), NATS_OK);
      natsMsg_Destroy(ack);
    }
    auto consumer = Call("POST", "/streams/KEEP/consumers",
                         Json{{"config", {{"durable_name", "C1"}, {"ack_policy", "explicit"}}}});
    ASSERT_EQ(consumer.status, 200) << consumer.body;
    ASSERT_EQ(Call("POST", "/kv_buckets", Json{{"bucket", "cfg"}, {"storage", "file"}}).status, 201);
    ASSERT_EQ(Call("PUT", "/kv_buckets/cfg/keys/k", Json{{"value", "v1"}}).status, 204);

    auto js = natsutil::JetStreamContext::New(Direct().connection());
    ASSERT_TRUE(js.ok());
    objectstore::ObjectStoreClient client(platform::Env::Default(), Direct(), *js);
    auto store = client.Create(objectstore::StoreConfig{.bucket = "files"});
    ASSERT_TRUE(store.ok()) << store.error().message();
    const std::string data = "object data";
    size_t at = 0;
    auto put = store->Put(objectstore::ObjectMeta{.name = "a.txt"}, [&](char* buffer, size_t size) {
      const size_t n = std::min(size, data.size() - at);
      std::copy_n(data.data() + at, n, buffer);
      at += n;
      return activity::IoResult{n, base::Ok()};
    });
    ASSERT_TRUE(put.ok()) << put.error().message();

    auto varz = nats_->Monitor("/varz");
    ASSERT_TRUE(varz.ok());
    server_id_ = Json::parse(*varz)["server_id"];
    testsupport::WriteFileText(files_.Join("up.txt"), "upload");
    auto collection = Call("POST", "/api/testing_client/collections",
                           Json{{"name", "outage"}, {"abs_dir", files_.path()}});
    ASSERT_EQ(collection.status, 200) << collection.body;
    collection_id_ = Json::parse(collection.body)["id"];
  }

  // What the server holds that a write of the table could change.
  Json ServerState() {
    Json state;
    auto names = Direct().Request("STREAM.NAMES");
    EXPECT_TRUE(names.ok());
    std::vector<std::string> streams;
    if (names.ok() && (*names)["streams"].is_array()) streams = (*names)["streams"].get<std::vector<std::string>>();
    std::sort(streams.begin(), streams.end());
    state["streams"] = streams;
    for (const std::string& name : streams) {
      Json info = StreamInfo(name);
      // Not the first sequence: the server moves it from 0 to 1 for an empty
      // stream when it starts again.
      state[name] = {{"config", info["config"]},
                     {"messages", info["state"]["messages"]},
                     {"last_seq", info["state"]["last_seq"]},
                     {"consumers", info["state"]["consumer_count"]}};
    }
    auto consumer = Direct().Request("CONSUMER.INFO.KEEP.C1");
    state["C1"] = consumer.ok() ? (*consumer)["config"] : Json();
    return state;
  }

  std::string RunManifestTarget() const {
    return "/api/testing_client/collections/" + collection_id_ +
           "/run_unsaved_manifest?connectionID=" + connection_id_ + "&relativePath=pub.yaml";
  }

  // The run's last state, asked again until the run has ended.
  Json FinalRunState(const std::string& run_id) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      auto socket = testsupport::WsClient::Connect(backend_->port(), "/api/testing_client/runs/" + run_id + "/stats");
      if (!socket.client) continue;
      for (testsupport::WsEvent event = socket.client->Read(); event.kind == testsupport::WsEvent::Kind::kText;
           event = socket.client->Read()) {
        Json state = Json::parse(event.data);
        if (state.contains("run_phase_end")) return state;
      }
    }
    ADD_FAILURE() << "the run never ended";
    return Json();
  }

  std::string server_id_;
  std::string collection_id_;
};

constexpr const char* kPublishManifest = R"(kind: Publish
version: manifest.testingclient.zorv/v1
metadata:
  name: pub
spec:
  subject:
    fromString: pub.outage
  count: 3
  data:
    fromString: late
)";

TEST_F(OutageRoutesTest, WritesDuringAnOutageFailAtOnceAndNeverReachTheServerLater) {
  MakeFixtures();
  const Json before = ServerState();
  ASSERT_EQ(before["streams"], (Json{"GONE", "KEEP", "KV_cfg", "OBJ_files", "PUB"}));

  StopServer();
  const std::vector<Route> writes = {
      // Streams and their messages.
      {"POST", "/streams", Json{{"name", "NEW1"}, {"subjects", {"new1"}}, {"storage", "file"}}.dump()},
      {"POST", "/streams/from-config", Json{{"name", "NEW2"}, {"subjects", {"new2"}}, {"storage", "file"}}.dump()},
      {"PUT", "/streams/KEEP",
       Json{{"name", "KEEP"}, {"subjects", {"keep.>"}}, {"storage", "file"}, {"description", "late"}}.dump()},
      {"PUT", "/streams/KEEP/purge", ""},
      {"PUT", "/streams/KEEP/seal", ""},
      {"PUT", "/streams/KEEP/delete_messages?seq[]=1", ""},
      {"DELETE", "/streams/GONE", ""},
      // Consumers.
      {"POST", "/streams/KEEP/consumers", Json{{"config", {{"durable_name", "NEWC"}}}}.dump()},
      {"PUT", "/streams/KEEP/consumers/C1",
       Json{{"config", {{"durable_name", "C1"}, {"ack_policy", "explicit"}, {"description", "late"}}}}.dump()},
      {"POST", "/streams/KEEP/consumers/C1/duplicate", Json{{"new_name", "C2"}}.dump()},
      {"DELETE", "/streams/KEEP/consumers/C1", ""},
      // Key-value buckets and keys.
      {"POST", "/kv_buckets", Json{{"bucket", "newkv"}, {"storage", "file"}}.dump()},
      {"PUT", "/kv_buckets/cfg",
       Json{{"name", "KV_cfg"}, {"subjects", {"$KV.cfg.>"}}, {"storage", "file"}, {"description", "late"}}.dump()},
      {"PUT", "/kv_buckets/cfg/compact", ""},
      {"POST", "/kv_buckets/cfg/keys", Json{{"key", "new"}, {"value", "late"}}.dump()},
      {"PUT", "/kv_buckets/cfg/keys/k", Json{{"value", "late"}}.dump()},
      {"PUT", "/kv_buckets/cfg/keys/k/purge", ""},
      {"PUT", "/kv_buckets/cfg/keys/k/delete", ""},
      {"DELETE", "/kv_buckets/cfg", ""},
      // Object stores and objects.
      {"PUT", "/object_stores/files/upload", Json{{"abs_filepaths", {files_.Join("up.txt")}}}.dump()},
      {"DELETE", "/object_stores/files/objects?objectName=a.txt", ""},
      {"PUT", "/object_stores/files/seal", ""},
      {"DELETE", "/object_stores/files", ""},
      // Requests of micro services and servers.
      {"GET", "/microservices/billing/ping"},
      {"GET", "/microservices/billing/info"},
      {"PUT", "/servers/" + server_id_ + "/reload", ""},
  };
  // All at once: a write that waits for its time-out keeps no other waiting.
  std::vector<std::future<testsupport::HttpResponse>> answers;
  for (const Route& route : writes) {
    answers.push_back(std::async(std::launch::async, [&] { return Call(route.method, route.path, route.body); }));
  }
  auto run = Call("PUT", RunManifestTarget(), std::string(kPublishManifest));
  for (size_t i = 0; i < writes.size(); ++i) ExpectRefused(writes[i], answers[i].get());
  // A publish run starts, and fails on its first message.
  ASSERT_EQ(run.status, 201) << run.body;
  const Json ended = FinalRunState(Json::parse(run.body)["runId"]);
  EXPECT_THAT(ended.value("run_phase_error", ""), HasSubstr(natsutil::kNotConnectedText)) << ended.dump();

  RestartServer();
  // A read through the backend's connection comes after anything that
  // connection could have kept from the outage.
  ASSERT_EQ(Call("GET", "/streams/KEEP").status, 200);
  EXPECT_EQ(ServerState(), before);
}

TEST_F(OutageRoutesTest, ReadsDuringAnOutageAnswerTheOutageNotEmptyOrOldData) {
  MakeFixtures();
  // Lists the backend keeps once fetched, and a key read through the bucket
  // handle it keeps.
  for (const char* list : {"/streams", "/kv_buckets", "/object_stores", "/object_store_names", "/microservice_names",
                           "/kv_buckets/cfg/keys/k"}) {
    ASSERT_EQ(Call("GET", list).status, 200) << list;
  }

  StopServer();
  const std::vector<Route> reads = {
      {"GET", "/streams"},
      {"GET", "/streams?disableCache=true"},
      {"GET", "/stream_names"},
      {"GET", "/stream_stats"},
      {"GET", "/streams/KEEP"},
      {"GET", "/streams/KEEP/config"},
      {"GET", "/streams/KEEP/messages"},
      {"GET", "/streams/KEEP/messages/1", "", Refusal::kPerItem},
      {"GET", "/streams/KEEP/messages_history?startSequence=1"},
      {"GET", "/streams/KEEP/consumers"},
      {"GET", "/streams/KEEP/consumers/C1"},
      {"GET", "/kv_buckets"},
      {"GET", "/kv_bucket_stats"},
      {"GET", "/kv_buckets/cfg"},
      {"GET", "/kv_buckets/cfg/keys"},
      {"GET", "/kv_buckets/cfg/keys/k"},
      {"GET", "/object_stores"},
      {"GET", "/object_store_names"},
      {"GET", "/object_store_stats"},
      {"GET", "/object_stores/files"},
      {"GET", "/object_stores/files/objects"},
      {"GET", "/servers"},
      {"GET", "/servers/" + server_id_ + "/varz"},
      {"GET", "/jetstream-raft-info"},
      {"GET", "/microservice_names"},
      {"GET", "/microservices/billing/stats"},
      {"GET", "/microservices/billing/stats/SOMEINSTANCE"},
      {"GET", "/account_info"},
  };
  std::vector<std::future<testsupport::HttpResponse>> answers;
  for (const Route& route : reads) {
    answers.push_back(std::async(std::launch::async, [&] { return Call(route.method, route.path); }));
  }
  for (size_t i = 0; i < reads.size(); ++i) ExpectRefused(reads[i], answers[i].get());

  // Once the server is back the same reads answer again.
  RestartServer();
  EXPECT_EQ(Call("GET", "/streams/KEEP").status, 200);
  EXPECT_EQ(Call("GET", "/kv_buckets/cfg/keys/k").status, 200);
}

// A server that stops answering (a stalled process or a partition looks the
// same) after a change went out: the backend cannot know whether it was
// made, and its answer says so instead of claiming a plain failure.
TEST_F(OutageTest, AChangeWithoutAnAnswerSaysItMayHaveBeenApplied) {
  ASSERT_TRUE(nats_->Freeze());
  // The server goes on before any assertion can end the test.
  struct Resume {
    testsupport::NatsServer& nats;
    ~Resume() { nats.Thaw(); }
  } resume{*nats_};
  // The backend still counts the connection as up, so the request goes out;
  // it ends when the client notices the stall or the request times out.
  auto created = Call("POST", "/streams", Json{{"name", "FROZEN"}, {"subjects", {"frozen"}}, {"storage", "file"}});
  nats_->Thaw();
  EXPECT_EQ(created.status, 500) << created.body;
  EXPECT_THAT(created.body, HasSubstr(std::string(": ") + natsutil::kMayHaveBeenAppliedText)) << created.body;
}

}  // namespace
}  // namespace zorv::outage
