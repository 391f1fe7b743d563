// The consumer routes against a real nats-server 2.9.10: administration,
// policy texts, update in place, refusals that change nothing, and pause and
// resume against a test responder (2.9 has no consumer pause).
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "natsutil/connection.h"
#include "stream/stream_fixture.h"

namespace zorv::stream {
namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Create goes through the route under test, while ConsumerNames asks the server directly, so a
// test can check what really happened and not just what was answered.
class ConsumersTest : public StreamFeatureTest {
 protected:
  testsupport::RecordingWriter Create(const std::string& stream, const OJson& config) {
    return Call("POST", "/streams/" + stream + "/consumers", OJson{{"config", config}}.dump());
  }
  // Returns the names sorted, so that tests can compare whole lists. A failed request is recorded
  // as a test failure and gives an empty list.
  std::vector<std::string> ConsumerNames(const std::string& stream) {
    auto listed = Jsm().Request("CONSUMER.NAMES." + stream);
    EXPECT_TRUE(listed.ok());
    std::vector<std::string> names;
    // Anything but an array, such as null, counts as no consumers.
    if (listed.ok() && (*listed)["consumers"].is_array()) {
      for (const auto& name : (*listed)["consumers"]) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ConsumersTest, ListCreateGetDeleteWithDisplayTexts) {
  CreateStream("CRUD", "crud.>");
  auto empty = Call("GET", "/streams/CRUD/consumers");
  ASSERT_EQ(empty.Status(), 200) << empty.body();
  // A stream without consumers gives an empty array and not null.
  EXPECT_EQ(empty.body(), "[]\n");

  // PULL is created before APUSH, so the order by name checked below differs from the order of
  // creation.
  auto pull = Create("CRUD", {{"durable_name", "PULL"},
                              {"description", "orders"},
                              {"ack_policy", "All"},
                              {"deliver_policy", "ByStartTime"},
                              {"opt_start_time", "2026-01-01T00:00:00Z"},
                              {"replay_policy", "original"},
                              {"max_deliver", 5},
                              {"filter_subject", "crud.a"}});
  ASSERT_EQ(pull.Status(), 200) << pull.body();
  EXPECT_EQ(Body(pull), (OJson{{"name", "PULL"}}));
  // The display text of a policy is not read back: "By Start Time" is all.
  auto push = Create("CRUD", {{"durable_name", "APUSH"},
                              {"deliver_subject", "deliver.apush"},
                              {"deliver_policy", "By Start Time"},
                              {"ack_policy", "none"}});
  ASSERT_EQ(push.Status(), 200) << push.body();

  auto list = Call("GET", "/streams/CRUD/consumers");
  ASSERT_EQ(list.Status(), 200) << list.body();
  OJson consumers = Body(list);
  ASSERT_EQ(consumers.size(), 2u);
  EXPECT_EQ(consumers[0]["config"]["name"], "APUSH");  // name order
  EXPECT_EQ(consumers[0]["mode"], "Push");
  EXPECT_EQ(consumers[0]["config"]["deliver_policy"], "All");
  EXPECT_EQ(consumers[0]["config"]["ack_policy"], "None");
  const OJson& config = consumers[1]["config"];
  EXPECT_EQ(consumers[1]["mode"], "Pull");
  EXPECT_EQ(config["ack_policy"], "All");
  EXPECT_EQ(config["deliver_policy"], "By Start Time");
  EXPECT_EQ(config["replay_policy"], "Original");
  EXPECT_EQ(config["opt_start_time"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(config["max_deliver"], 5);
  EXPECT_EQ(config["description"], "orders");
  EXPECT_FALSE(config.contains("deliver_subject"));
  EXPECT_FALSE(config.contains("paused_until"));
  std::vector<std::string> state_keys;
  for (const auto& [key, value] : consumers[1]["state"].items()) state_keys.push_back(key);
  // Counts that are zero on a new consumer keep their keys, and the order of the keys is part of
  // the answer.
  EXPECT_EQ(state_keys, (std::vector<std::string>{"stream_name", "name", "created", "delivered", "ack_floor",
                                                  "num_ack_pending", "num_redelivered", "num_waiting",
                                                  "num_pending"}));

  auto one = Call("GET", "/streams/CRUD/consumers/PULL");
  ASSERT_EQ(one.Status(), 200) << one.body();
  EXPECT_EQ(Body(one)["config"], config);
  EXPECT_EQ(Body(one)["state"]["stream_name"], "CRUD");

  auto deleted = Call("DELETE", "/streams/CRUD/consumers/APUSH");
  EXPECT_EQ(deleted.Status(), 204) << deleted.body();
  EXPECT_EQ(ConsumerNames("CRUD"), (std::vector<std::string>{"PULL"}));

  auto missing = Call("GET", "/streams/CRUD/consumers/APUSH");
  // A consumer that does not exist is answered with 500 and not 404; a second delete fails the
  // same way.
  EXPECT_EQ(missing.Status(), 500);
  EXPECT_NE(missing.body().find("consumer not found"), std::string::npos) << missing.body();
  EXPECT_EQ(Call("DELETE", "/streams/CRUD/consumers/APUSH").Status(), 500);
}

TEST_F(ConsumersTest, UpdateChangesTheConsumerInPlace) {
  CreateStream("INPLACE", "inplace.>");
  ASSERT_EQ(Create("INPLACE", {{"durable_name", "C"}, {"max_deliver", 5}, {"description", "old"}}).Status(), 200);
  // Deliver one message, so that the consumer has state to keep.
  natsConnection* nc = Jsm().connection()->raw();
  ASSERT_EQ(natsConnection_PublishString(nc, "inplace.1", "one"), NATS_OK);
  natsMsg* next = nullptr;
  // The body "1" asks for one message. The publish before does not wait for the stream to store
  // it; this request does the waiting, for up to 5000 milliseconds.
  ASSERT_EQ(natsConnection_RequestString(&next, nc, "$JS.API.CONSUMER.MSG.NEXT.INPLACE.C", "1", 5000), NATS_OK);
  natsMsg_Destroy(next);
  const Json before = ConsumerInfo("INPLACE", "C");
  // A consumer deleted and created again would start over at 0, so this 1 is what shows the
  // difference later.
  ASSERT_EQ(before["delivered"]["consumer_seq"], 1);

  // The body may leave the names out; they are the consumer's.
  auto updated = Call("PUT", "/streams/INPLACE/consumers/C",
                      OJson{{"config", {{"description", "new"}, {"max_deliver", 7}}}}.dump());
  ASSERT_EQ(updated.Status(), 204) << updated.body();
  const Json after = ConsumerInfo("INPLACE", "C");
  EXPECT_EQ(after["config"]["description"], "new");
  EXPECT_EQ(after["config"]["max_deliver"], 7);
  // Same creation time and same delivered state mean that the consumer was changed and not
  // replaced.
  EXPECT_EQ(after["created"], before["created"]);
  EXPECT_EQ(after["delivered"], before["delivered"]);
}

TEST_F(ConsumersTest, RefusedUpdatesLeaveTheConsumerAsItWas) {
  CreateStream("REFUSED", "refused.>");
  ASSERT_EQ(Create("REFUSED", {{"durable_name", "C"}, {"description", "kept"}, {"deliver_policy", "all"}}).Status(),
            200);
  // Each case is compared with this one snapshot, so a change left behind by an earlier case would
  // show as well.
  const Json before = ConsumerInfo("REFUSED", "C");

  struct Case {
    const char* what;
    OJson config;
    const char* error;
  };
  // Three of the four cases also change the description, which would give away an update applied
  // in part. The error is searched for in the JSON body, where quotes are escaped, so the raw
  // strings carry the backslashes.
  const Case cases[] = {
      // The server refuses to change the deliver policy of a consumer.
      {"server refuses", {{"deliver_policy", "last"}, {"description", "changed"}}, "deliver policy can not be updated"},
      {"other name", {{"durable_name", "OTHER"}, {"description", "changed"}}, "a consumer cannot be renamed"},
      // 2.9 would drop these fields without a word.
      {"filter_subjects on 2.9", {{"filter_subjects", {"refused.a", "refused.b"}}}, R"(field \"filter_subjects\")"},
      {"metadata on 2.9", {{"metadata", {{"team", "a"}}}, {"description", "changed"}}, R"(field \"metadata\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto refused = Call("PUT", "/streams/REFUSED/consumers/C", OJson{{"config", c.config}}.dump());
    EXPECT_EQ(refused.Status(), 500);
    EXPECT_NE(refused.body().find(c.error), std::string::npos) << refused.body();
    const Json now = ConsumerInfo("REFUSED", "C");
    EXPECT_EQ(now["config"], before["config"]);
    EXPECT_EQ(now["created"], before["created"]);
  }
  // The refused rename must not have left a consumer named OTHER.
  EXPECT_EQ(ConsumerNames("REFUSED"), (std::vector<std::string>{"C"}));
}

TEST_F(ConsumersTest, CreateWithFieldsTheServerWouldDropFailsAndCreatesNothing) {
  CreateStream("DROPPED", "dropped.>");
  // A 2.9 server would accept this request and create F without its filters, so the refusal has to
  // come before the create.
  auto refused = Create("DROPPED", {{"durable_name", "F"}, {"filter_subjects", {"dropped.a", "dropped.b"}}});
  EXPECT_EQ(refused.Status(), 500);
  EXPECT_NE(refused.body().find("does not support the consumer field \\\"filter_subjects\\\" (needs 2.10.0 or newer)"),
            std::string::npos)
      << refused.body();
  auto metadata = Create("DROPPED", {{"durable_name", "M"}, {"metadata", {{"k", "v"}}}});
  EXPECT_EQ(metadata.Status(), 500);
  EXPECT_NE(metadata.body().find("metadata"), std::string::npos) << metadata.body();
  EXPECT_TRUE(ConsumerNames("DROPPED").empty());
}

TEST_F(ConsumersTest, DuplicateCopiesEverythingButTheNames) {
  CreateStream("DUP", "dup.>");
  // The values differ from the defaults, so that a field lost in copying would show in the
  // comparison.
  ASSERT_EQ(Create("DUP", {{"durable_name", "SRC"},
                           {"description", "source"},
                           {"deliver_subject", "deliver.src"},
                           {"ack_policy", "all"},
                           {"max_deliver", 3},
                           {"filter_subject", "dup.x"}})
                .Status(),
            200);
  auto copy = Call("POST", "/streams/DUP/consumers/SRC/duplicate", R"({"new_name":"COPY"})");
  ASSERT_EQ(copy.Status(), 200) << copy.body();
  EXPECT_EQ(Body(copy), (OJson{{"name", "COPY"}}));
  Json source = ConsumerInfo("DUP", "SRC")["config"];
  Json duplicate = ConsumerInfo("DUP", "COPY")["config"];
  EXPECT_EQ(duplicate["durable_name"], "COPY");
  EXPECT_EQ(duplicate["name"], "COPY");
  // Takes the names out of both configurations in place; all that is left has to be equal,
  // including fields this test does not list.
  for (Json* config : {&source, &duplicate}) {
    config->erase("durable_name");
    config->erase("name");
  }
  EXPECT_EQ(duplicate, source);

  // A dot separates subject tokens, so "a.b" would turn into two of them in the API subject.
  auto bad = Call("POST", "/streams/DUP/consumers/SRC/duplicate", R"({"new_name":"a.b"})");
  EXPECT_EQ(bad.Status(), 500);
  EXPECT_NE(bad.body().find(R"(\"a.b\" is not a valid consumer name)"), std::string::npos) << bad.body();
  EXPECT_EQ(ConsumerNames("DUP"), (std::vector<std::string>{"COPY", "SRC"}));
}

TEST_F(ConsumersTest, DryRunsSendNothing) {
  CreateStream("DRY", "dry.>");
  // The answer is not an echo: ack_policy "none" comes out as "explicit", num_replicas 0 as 1 and
  // "ByStartTime" as "by_start_time".
  auto create = Call("POST", "/streams/DRY/consumers/dry-run",
                     R"({"config":{"durable_name":"D","ack_policy":"none","num_replicas":0,"deliver_policy":"ByStartTime"}})");
  ASSERT_EQ(create.Status(), 200) << create.body();
  const OJson config = Body(create)["config"];
  EXPECT_EQ(config["ack_policy"], "explicit");
  EXPECT_EQ(config["num_replicas"], 1);
  EXPECT_EQ(config["deliver_policy"], "by_start_time");
  EXPECT_TRUE(ConsumerNames("DRY").empty());

  // Even a dry run loads the stream first, so an unknown stream is an error and not a preview.
  auto missing = Call("POST", "/streams/NOSUCH/consumers/dry-run", R"({"config":{}})");
  EXPECT_EQ(missing.Status(), 500);
  EXPECT_NE(missing.body().find("failed to load stream for dry run: stream not found"), std::string::npos)
      << missing.body();

  ASSERT_EQ(Create("DRY", {{"durable_name", "PULL"}, {"max_waiting", 10}, {"description", "old"}}).Status(), 200);
  ASSERT_EQ(Create("DRY", {{"durable_name", "PUSH"}, {"deliver_subject", "deliver.push"}}).Status(), 200);
  // The same change goes to both consumers; its rate limit shows up in the push consumer's preview
  // and is dropped from the pull consumer's.
  const std::string change =
      R"({"config":{"description":"new","rate_limit_bps":1000,"deliver_policy":"last","max_waiting":20}})";
  auto pull = Call("POST", "/streams/DRY/consumers/PULL/dry-run", change);
  ASSERT_EQ(pull.Status(), 200) << pull.body();
  OJson original = Body(pull)["original_config"];
  OJson merged = Body(pull)["merged_config"];
  EXPECT_EQ(original["description"], "old");
  EXPECT_EQ(merged["description"], "new");
  // The server does not let the deliver policy of an existing consumer change, so the "last" in
  // the request is ignored and the preview keeps "all".
  EXPECT_EQ(merged["deliver_policy"], "all");
  EXPECT_FALSE(merged.contains("rate_limit_bps"));
  EXPECT_EQ(merged["max_waiting"], 20);
  EXPECT_FALSE(merged.contains("max_deliver")) << "not in the request: taken as empty";

  auto push = Call("POST", "/streams/DRY/consumers/PUSH/dry-run", change);
  ASSERT_EQ(push.Status(), 200) << push.body();
  EXPECT_EQ(Body(push)["merged_config"]["rate_limit_bps"], 1000);
  EXPECT_EQ(Body(push)["merged_config"]["deliver_policy"], "all");
  // Asked of the server itself: the preview must not have changed the consumer.
  EXPECT_EQ(ConsumerInfo("DRY", "PULL")["config"]["description"], "old");
}

// What a 2.11 server answers to $JS.API.CONSUMER.PAUSE, played by a test
// responder on the real 2.9 server, which has no consumer pause.
class PauseResponder {
 public:
  // The flush returns once the server has handled the subscription, so a pause request sent right
  // after construction finds it. The connection is borrowed and has to outlive this object, which
  // must not move while the callback holds its address.
  explicit PauseResponder(natsConnection* nc, const std::string& subject) {
    natsConnection_Subscribe(&sub_, nc, subject.c_str(), &PauseResponder::OnMsg, this);
    natsConnection_Flush(nc);
  }
  ~PauseResponder() { natsSubscription_Destroy(sub_); }

  // Copies under the lock, because the callback adds bodies from the library's thread.
  std::vector<std::string> Bodies() {
    base::MutexLock lock(mu_);
    return bodies_;
  }

 private:
  // Answers one request and keeps its raw body, so the test can check exactly what the service
  // sent. The message belongs to this callback, which has to destroy it.
  static void OnMsg(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
    auto* self = static_cast<PauseResponder*>(closure);
    std::string body(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)));
    // Does not throw on bad JSON, as no exception may pass through the C library; the discarded
    // value is not an object and is answered as a resume.
    Json request = Json::parse(body, nullptr, false);
    const bool pause = request.is_object() && request.contains("pause_until") &&
                       request["pause_until"] != "0001-01-01T00:00:00Z";
    Json reply = {{"type", "io.nats.jetstream.api.v1.consumer_pause_response"}, {"paused", pause}};
    if (pause) reply["pause_until"] = request["pause_until"];
    natsConnection_PublishString(nc, natsMsg_GetReply(msg), reply.dump().c_str());
    {
      base::MutexLock lock(self->mu_);
      self->bodies_.push_back(body);
    }
    natsMsg_Destroy(msg);
  }

  natsSubscription* sub_ = nullptr;
  base::Mutex mu_;
  // In order of arrival: the test reads the pause at index 0 and the resume at index 1.
  std::vector<std::string> bodies_ GUARDED_BY(mu_);
};

TEST_F(ConsumersTest, PauseAndResumeAgainstTestResponderOnRealServerSince29HasNoPause) {
  CreateStream("PAUSE", "pause.>");
  ASSERT_EQ(Create("PAUSE", {{"durable_name", "C"}}).Status(), 200);
  // The first PAUSE is the API's verb and the second the name of the stream.
  PauseResponder responder(Jsm().connection()->raw(), "$JS.API.CONSUMER.PAUSE.PAUSE.C");

  auto paused = Call("PUT", "/streams/PAUSE/consumers/C/pause", R"({"pause_until":"2030-01-01T02:00:00+02:00"})");
  EXPECT_EQ(paused.Status(), 204) << paused.body();
  auto resumed = Call("PUT", "/streams/PAUSE/consumers/C/resume");
  EXPECT_EQ(resumed.Status(), 204) << resumed.body();
  const std::vector<std::string> bodies = responder.Bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The time is sent in UTC: 02:00 at offset +02:00 is 00:00Z.
  EXPECT_EQ(Json::parse(bodies[0]), (Json{{"pause_until", "2030-01-01T00:00:00Z"}}));
  // A resume leaves pause_until out altogether.
  EXPECT_EQ(Json::parse(bodies[1]), Json::object());

  // A consumer that does not exist is not asked for.
  auto missing = Call("PUT", "/streams/PAUSE/consumers/NONE/resume");
  EXPECT_EQ(missing.Status(), 500);
  EXPECT_NE(missing.body().find("consumer not found"), std::string::npos) << missing.body();
  // Unreadable pause bodies are technical errors.
  for (const char* body : {R"({"pause_until":"tomorrow"})", "{", R"({"pause_until":5})"}) {
    SCOPED_TRACE(body);
    auto bad = Call("PUT", "/streams/PAUSE/consumers/C/pause", body);
    EXPECT_EQ(bad.Status(), 500);
    EXPECT_NE(bad.body().find("TECHNICAL_ERROR"), std::string::npos) << bad.body();
  }
  // A body that is no JSON is told in the parser's words, as on every route.
  for (const auto& [body, error] : {std::pair{"", "EOF"}, std::pair{"{", "unexpected EOF"}}) {
    auto bad = Call("PUT", "/streams/PAUSE/consumers/C/pause", body);
    EXPECT_EQ(bad.Status(), 500);
    // Compared whole, since a search for "EOF" would also match "unexpected EOF".
    EXPECT_EQ(Json::parse(bad.body()).value("error", ""), error) << bad.body();
  }
  // Still the two from the valid calls: the unreadable bodies led to no pause request for C.
  EXPECT_EQ(responder.Bodies().size(), 2u);
}

// Records the subjects of the JetStream API requests that reach the server.
class ApiCapture {
 public:
  // Listens next to the server's own API handling: it gets copies of the requests and answers
  // none, so the service works as usual. The flush makes sure the subscription stands before the
  // first request to be captured.
  explicit ApiCapture(natsConnection* nc) : nc_(nc) {
    natsConnection_SubscribeSync(&sub_, nc, "$JS.API.>");
    natsConnection_Flush(nc);
  }
  ~ApiCapture() { natsSubscription_Destroy(sub_); }

  // Requests sent before this call were answered, so the server passed them
  // on to this connection ahead of the flush's answer, which the client
  // reads after them.
  std::vector<std::string> Subjects() {
    natsConnection_Flush(nc_);
    std::vector<std::string> subjects;
    natsMsg* msg = nullptr;
    // A timeout of 0 takes what is queued and does not wait. The queue is emptied, so the next
    // call returns just the subjects that came after this one.
    while (natsSubscription_NextMsg(&msg, sub_, 0) == NATS_OK) {
      // The subject belongs to the message, so it is copied before the message is destroyed.
      subjects.push_back(natsMsg_GetSubject(msg));
      natsMsg_Destroy(msg);
    }
    return subjects;
  }

 private:
  // Borrowed. The flush in Subjects has to run on the connection that holds the subscription,
  // since the order it relies on holds within one connection.
  natsConnection* nc_;
  natsSubscription* sub_ = nullptr;
};

TEST_F(ConsumersTest, BadInputIsRefusedBeforeAnythingChanges) {
  CreateStream("BAD", "bad.>");
  ASSERT_EQ(Create("BAD", {{"durable_name", "C"}, {"description", "kept"}}).Status(), 200);
  // Read before the capture starts, because this helper sends an API request of its own.
  const Json before = ConsumerInfo("BAD", "C");
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"POST", "/streams/BAD/consumers", "{", 400, "unexpected EOF"},
      {"POST", "/streams/BAD/consumers", R"({"config":{"max_deliver":"9"}})", 400,
       "cannot decode config.max_deliver: expected integer, got string"},
      {"POST", "/streams/BAD/consumers", R"({"config":{"durable_name":"x.y"}})", 500,
       R"(\"x.y\" is not a valid consumer name)"},
      {"POST", "/streams/BAD/consumers", R"({"config":{"durable_name":"x>"}})", 500,
       R"(\"x\u003e\" is not a valid consumer name)"},
      {"PUT", "/streams/BAD/consumers/C", R"({"config":{"description":7}})", 400,
       "cannot decode config.description: expected string, got number"},
      {"PUT", "/streams/BAD/consumers/C", "[", 400, ""},
      {"PUT", "/streams/B*D/consumers/C", R"({"config":{}})", 500, R"(\"B*D\" is not a valid stream name)"},
      {"GET", "/streams/B%20D/consumers", "", 500, R"(\"B D\" is not a valid stream name)"},
      {"POST", "/streams/BAD/consumers/C/duplicate", R"({"new_name":5})", 400,
       "cannot decode new_name: expected string, got number"},
      {"POST", "/streams/BAD/consumers/C/duplicate", R"({})", 500, R"(\"\" is not a valid consumer name)"},
      {"DELETE", "/streams/BAD/consumers/C.x", "", 500, R"(\"C.x\" is not a valid consumer name)"},
      {"POST", "/streams/BAD/consumers/C/dry-run", R"({"config":{"backoff":"1s"}})", 400,
       "cannot decode config.backoff: expected array, got string"},
  };
  // Every refusal happens before any JetStream request is sent.
  ApiCapture capture(Jsm().connection()->raw());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    auto answer = Call(c.method, c.path, c.body);
    EXPECT_EQ(answer.Status(), c.status) << answer.body();
    EXPECT_NE(answer.body().find(c.text), std::string::npos) << answer.body();
  }
  // Nothing at all may have been asked, not even whether the stream exists.
  EXPECT_EQ(capture.Subjects(), std::vector<std::string>());
  // The capture sees the service's requests.
  ASSERT_EQ(Call("GET", "/streams/BAD/consumers/C").Status(), 200);
  // The exact sequence is pinned: the stream is looked up first and then the consumer twice, so a
  // change in how the service loads a consumer shows here.
  EXPECT_EQ(capture.Subjects(), (std::vector<std::string>{"$JS.API.STREAM.INFO.BAD", "$JS.API.CONSUMER.INFO.BAD.C",
                                                          "$JS.API.CONSUMER.INFO.BAD.C"}));
  // These helpers send API requests themselves, so they come after the last look at the capture.
  EXPECT_EQ(ConsumerNames("BAD"), (std::vector<std::string>{"C"}));
  EXPECT_EQ(ConsumerInfo("BAD", "C")["config"], before["config"]);
}

}  // namespace
}  // namespace zorv::stream
