// Publish runs started through the orchestrator against a real nats-server:
// core (both flush modes), JetStream sync and async, failures at setup, at
// a message and at the end, and runs that are cancelled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nats/nats.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "connection/manager.h"
#include "natsutil/connection.h"
#include "support/connected_services.h"
#include "support/failing_env.h"
#include "support/nats_server.h"
#include "support/nats_server_suite.h"
#include "support/temp_dir.h"
#include "template/engine.h"
#include "testingclient/publish_runner.h"
#include "testingclient/run_services.h"
#include "testingclient/runner_context.h"
#include "testingclient/validation.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A core subscriber that keeps the subjects and headers it receives.
class Capture {
 public:
  // The callback gets this object's address as its closure, so a Capture has to stay where it was
  // built. Failures are reported with EXPECT because ASSERT returns from the function, which a
  // constructor does not allow.
  Capture(const std::string& url, const std::string& subject) {
    auto conn = natsutil::Connection::Connect(testsupport::UserConnectOptions(url, "app", "app-secret"));
    EXPECT_TRUE(conn.ok());
    conn_ = std::move(conn).value();
    EXPECT_EQ(natsConnection_Subscribe(&sub_, conn_->raw(), subject.c_str(), &Capture::OnMsg, this), NATS_OK);
    // The flush is a round trip to the server, so the subscription is known there before the
    // constructor returns. Core NATS keeps nothing for late subscribers; without this, the first
    // messages of a run could pass unseen.
    EXPECT_EQ(natsConnection_Flush(conn_->raw()), NATS_OK);
  }
  // The body of a destructor runs before the members are destroyed, so the subscription goes while
  // its connection still exists.
  ~Capture() { natsSubscription_Destroy(sub_); }

  // Waits until n messages arrived (or a generous guard passed).
  std::vector<std::string> WaitFor(size_t n) {
    base::MutexLock lock(mu_);
    // When the wait runs out, whatever has arrived is still returned, so the caller's comparison
    // shows what was received. The list is not cut to n either: surplus messages that are already
    // in make an exact comparison fail.
    cv_.WaitFor(mu_, std::chrono::seconds(30), [&]() REQUIRES(mu_) { return subjects_.size() >= n; });
    return subjects_;
  }
  std::vector<std::string> Payloads() {
    base::MutexLock lock(mu_);
    return payloads_;
  }
  std::vector<std::string> Headers(const char* key) {
    base::MutexLock lock(mu_);
    // A key that was never received gives an empty list, because operator[] creates the entry.
    // Only the keys that OnMsg looks for can hold anything.
    return headers_[key];
  }

 private:
  // Called by the client library on a thread of its own, hence the lock around everything that the
  // test thread reads.
  static void OnMsg(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
    auto* self = static_cast<Capture*>(closure);
    {
      base::MutexLock lock(self->mu_);
      self->subjects_.push_back(natsMsg_GetSubject(msg));
      // The payload is taken by its length and not as a C string, so zero bytes inside it would be
      // kept.
      self->payloads_.emplace_back(natsMsg_GetData(msg), natsMsg_GetDataLength(msg));
      // A message without one of these headers adds nothing to that list. The header lists can
      // therefore be shorter than the list of subjects, and their positions match it only when
      // each message carries the header.
      for (const char* key : {"Nats-TTL", "X-Id"}) {
        const char* value = nullptr;
        if (natsMsgHeader_Get(msg, key, &value) == NATS_OK) self->headers_[key].push_back(value);
      }
    }
    self->cv_.SignalAll();
    // The callback owns the message and has to destroy it. Subject, payload and header values were
    // copied above, since the pointers to them lead into the message.
    natsMsg_Destroy(msg);
  }

  natsutil::ConnectionPtr conn_;
  natsSubscription* sub_ = nullptr;
  base::Mutex mu_;
  base::CondVar cv_;
  std::vector<std::string> subjects_ GUARDED_BY(mu_);
  std::vector<std::string> payloads_ GUARDED_BY(mu_);
  std::map<std::string, std::vector<std::string>> headers_ GUARDED_BY(mu_);
};

class PublishRunTest : public testsupport::NatsServerSuite {
 protected:
  // Builds the real run services over a connection to the test server. The resolver given to them
  // answers the same temporary folder for whatever collection id it is asked about, so the id
  // itself does not matter to these tests.
  void SetUp() override {
    ASSERT_TRUE(connected_.Open().ok());
    connection_id_ = connected_.AddConnection(server_->url(), "app", "app-secret");
    root_ctx_ = base::Context::WithCancel(base::Context::Background());
    const std::string folder = collection_.path();
    runs_ = BuildRunServices(
        env_, root_ctx_, connected_.manager().get(), connected_.db(),
        [folder](const std::string&) -> base::Result<std::string> { return folder; }, logging::Logger());
  }
  // The run services were built on the connection manager and the database, so they are let go
  // before those are closed.
  void TearDown() override {
    runs_.reset();
    connected_.Close();
  }

  // The default override "\x01" is a marker for "no override": the manifest text is then sent as
  // unsaved content. An empty override is different: it is passed on as empty content, and the
  // orchestrator reads the manifest from the file at path.
  base::Result<std::string> Start(const std::string& manifest, const std::string& path = "m.yaml",
                                  const std::string& content_override = "\x01") {
    return runs_->orchestrator->StartManifest(
        {connection_id_, kCollectionId, path, content_override == "\x01" ? manifest : content_override});
  }

  // Waits (on the hub) until the run has published at least one message.
  void WaitUntilPublishing(const std::string& run_id) {
    auto sub = runs_->hub->Subscribe(run_id);
    ASSERT_TRUE(sub.ok());
    // Each state is a snapshot of the run. The loop also ends when the run phase is over or no
    // more states come, so a run that fails before its first message does not hold the test here.
    while (auto state = sub->states->Receive()) {
      if ((*state)->publish_details && (*state)->publish_details->messages_published > 0) break;
      if ((*state)->run_phase_end) break;
    }
    sub->unsubscribe();
  }

  // Starts the manifest, waits for the run to end, and answers its record.
  testingclient::Run RunToEnd(const std::string& manifest) {
    // Uses EXPECT and an early return because the function has a result, and ASSERT works only in
    // functions returning void. A failed start gives an empty Run, whose publish_details is not
    // set.
    auto id = Start(manifest);
    EXPECT_TRUE(id.ok()) << id.error().message();
    if (!id.ok()) return {};
    // The record is read only after the orchestrator is idle, so it holds the final counts and the
    // error and not some state in between.
    runs_->orchestrator->WaitForIdle();
    auto run = runs_->storage->GetRun(*id);
    EXPECT_TRUE(run.ok());
    return run.ok() ? *run : testingclient::Run{};
  }

  // Sends one request to the JetStream API over a connection of its own and parses the reply,
  // waiting at most 5000 ms. An error from JetStream comes inside the reply, so a request that
  // went through can still carry a refusal.
  nlohmann::json JsApi(const std::string& subject, const std::string& body) {
    auto conn = natsutil::Connection::Connect(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
    natsMsg* reply = nullptr;
    EXPECT_EQ(natsConnection_RequestString(&reply, (*conn)->raw(), subject.c_str(), body.c_str(), 5000), NATS_OK);
    nlohmann::json answer = nlohmann::json::parse(std::string(natsMsg_GetData(reply), natsMsg_GetDataLength(reply)));
    natsMsg_Destroy(reply);
    return answer;
  }

  void CreateStream(const std::string& name, const std::string& subject) {
    auto answer = JsApi("$JS.API.STREAM.CREATE." + name,
                        R"({"name":")" + name + R"(","subjects":[")" + subject + R"("],"storage":"memory"})");
    // A stream that was not made shows as an "error" key in the answer. Note that ASSERT here
    // leaves only this helper; the calling test goes on.
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
  }
  // Asks the server how many messages the stream holds, which checks a run's own count against an
  // independent one.
  int64_t StreamMessages(const std::string& name) {
    return JsApi("$JS.API.STREAM.INFO." + name, "")["state"]["messages"].get<int64_t>();
  }

  static constexpr const char* kCollectionId = "c0000000-0000-4000-8000-000000000001";
  // Refuses the run threads a test asks it to.
  testsupport::ThreadLimitEnv env_;
  testsupport::ConnectedServices connected_;
  testsupport::TempDir collection_;
  std::string connection_id_;
  // Kept by the fixture so that a test can cancel it and thereby end every run started below it.
  base::ContextPtr root_ctx_;
  std::shared_ptr<RunServices> runs_;
};

// The run folders under `runs` (none when it does not exist yet).
std::set<fs::path> RunFolders(const fs::path& runs) {
  std::set<fs::path> dirs;
  // Iterating over a missing directory would throw, and the folder may not be there before the
  // first run of a test.
  if (fs::exists(runs)) dirs.insert(fs::directory_iterator(runs), fs::directory_iterator());
  return dirs;
}

// The spec is appended as it is below "spec:", so the caller has to indent it by at least two
// spaces and keep its own nesting consistent.
std::string Manifest(const std::string& spec) {
  return "kind: Publish\nversion: manifest.testingclient.zorv/v1\nmetadata:\n  name: test\nspec:\n" + spec;
}

TEST_F(PublishRunTest, TemplatedSubjectPublishesExactlyCountMessages) {
  // The subscriber is set up before the run starts, as core messages are not stored for anyone who
  // comes later.
  Capture capture(server_->url(), "t.>");
  const testingclient::Run run = RunToEnd(Manifest(R"(  subject:
    fromString: "t.{{ msg_count() }}"
    parseAsTemplate: true
  count: 5
  headers:
    - key: X-Id
      value: "{{ msg_subject() }}"
  data:
    fromString: "payload {{ msg_count() }}"
)"));
  // msg_count() starts at 1, not 0, and the exact comparison also checks the order of arrival.
  EXPECT_EQ(capture.WaitFor(5), (std::vector<std::string>{"t.1", "t.2", "t.3", "t.4", "t.5"}));
  // The header template sees the subject already rendered for the same message: t.1 and not the
  // template text.
  EXPECT_EQ(capture.Headers("X-Id"), (std::vector<std::string>{"t.1", "t.2", "t.3", "t.4", "t.5"}));
  EXPECT_EQ(run.run_phase_error, "");
  ASSERT_TRUE(run.publish_details.has_value());
  const PublishDetails& d = *run.publish_details;
  EXPECT_EQ(d.messages_to_publish, 5);
  EXPECT_EQ(d.messages_published, 5);
  // "t.1" + "payload 1" + header block 10 + (4 + 3 + 4) + 2
  EXPECT_EQ(d.min_msg_size, 3 + 9 + 10 + 11 + 2);
  ASSERT_TRUE(d.msgs_per_second.has_value());
  // The rate is a list of counts per second. How five messages spread over it depends on timing,
  // so only the sum is fixed.
  int64_t total = 0;
  for (int64_t n : *d.msgs_per_second) total += n;
  EXPECT_EQ(total, 5);
  EXPECT_GT(d.template_exec_durations.subject.count(), 0);
  EXPECT_GT(d.template_exec_durations.headers.count(), 0);
  // The run folder holds the message store's empty log.
  const fs::path wal = fs::path(run.run_dir) / "published_messages" / "wal";
  EXPECT_EQ(fs::file_size(wal / "msgs-000000000.wal"), 0u);
  EXPECT_EQ(fs::file_size(wal / "msgs.index"), 0u);
  // A run's folder sits directly in .zorv/runs of its collection, which other tests here rely on
  // to find runs on disk.
  EXPECT_EQ(fs::path(run.run_dir).parent_path(), fs::path(collection_.path()) / ".zorv" / "runs");
}

// Parts without template actions are made once for the whole run and take
// no template time; every part with an action, random or not, is made anew
// for each message.
TEST_F(PublishRunTest, OnlyPartsWithoutActionsAreTheSameForEveryMessage) {
  struct Case {
    const char* name;
    const char* subject;
    const char* data;
    const char* header;
    bool payloads_differ;
    bool headers_differ;
  };
  // The last row separates "has an action" from "gives a different text": its values are equal for
  // all three messages, yet the template still runs for each of them.
  const Case cases[] = {
      {"no actions", "same.a", "plain {not an action}", "fixed", false, false},
      {"random data", "same.b", "{{ rand_uuid_v4() }}", "fixed", true, false},
      {"random header", "same.c", "plain", "{{ rand_uuid_v4() }}", false, true},
      {"action giving a fixed text", "same.d", "{{ \"fixed\" }}", "{{ string_to_upper(\"x\") }}", false, false},
  };
  for (const Case& c : cases) {
    // Each row has its own subject, so a capture sees only the messages of its row.
    Capture capture(server_->url(), c.subject);
    const testingclient::Run run = RunToEnd(Manifest(std::string("  subject:\n    fromString: \"") + c.subject +
                                                     "\"\n    parseAsTemplate: true\n  count: 3\n  headers:\n"
                                                     "    - key: X-Id\n      value: '" + c.header +
                                                     "'\n  data:\n    fromString: '" + c.data + "'\n"));
    EXPECT_EQ(run.run_phase_error, "") << c.name;
    EXPECT_EQ(capture.WaitFor(3), std::vector<std::string>(3, c.subject)) << c.name;
    for (const auto& [values, differ] : {std::pair{capture.Payloads(), c.payloads_differ},
                                         std::pair{capture.Headers("X-Id"), c.headers_differ}}) {
      ASSERT_EQ(values.size(), 3u) << c.name;
      // For differing values both neighbouring pairs must differ. For equal ones this check alone
      // would be too weak, since it is also false when just one pair differs, so the next line
      // demands that all three are equal.
      EXPECT_EQ(values[0] != values[1] && values[1] != values[2], differ) << c.name;
      if (!differ) EXPECT_TRUE(values[0] == values[1] && values[1] == values[2]) << c.name;
    }
    EXPECT_EQ(run.publish_details->messages_published, 3) << c.name;
    // The subject is marked as a template in every row but holds no action, so no template time
    // may be recorded for it.
    EXPECT_EQ(run.publish_details->template_exec_durations.subject.count(), 0) << c.name;
    // Whether time is expected depends on the text holding an action and not on the payloads
    // differing: the row with the fixed action expects time although its payloads are all the
    // same.
    const bool data_template = std::string(c.data).find("{{") != std::string::npos;
    EXPECT_EQ(run.publish_details->template_exec_durations.data.count() > 0, data_template) << c.name;
  }
  // Without actions the text is published as it stands.
  Capture capture(server_->url(), "same.e");
  // Single braces are not an action, so they must arrive unchanged in both messages.
  RunToEnd(Manifest("  subject:\n    fromString: same.e\n  count: 2\n  data:\n    fromString: \"a {b} c\"\n"));
  EXPECT_EQ(capture.WaitFor(2).size(), 2u);
  EXPECT_EQ(capture.Payloads(), (std::vector<std::string>{"a {b} c", "a {b} c"}));
}

TEST_F(PublishRunTest, FlushModes) {
  struct Case {
    const char* flush;  // "" leaves the key out
    bool flush_time_recorded;
  };
  // Leaving the key out must behave like afterEach here: neither records a time for a final flush.
  // Only afterAll has one flush after the last message, and its duration must be above zero.
  for (const Case& c : {Case{"", false}, Case{"afterEach", false}, Case{"afterAll", true}}) {
    Capture capture(server_->url(), "flush.>");
    std::string spec =
        "  subject:\n    fromString: flush.x\n  count: 20\n  data:\n    fromString: abc\n    parseAsTemplate: false\n";
    // With an empty mode the key is not written at all, which is not the same as writing it with
    // an empty value.
    if (*c.flush) spec += std::string("  flush: ") + c.flush + "\n";
    const testingclient::Run run = RunToEnd(Manifest(spec));
    EXPECT_EQ(run.run_phase_error, "") << c.flush;
    EXPECT_EQ(capture.WaitFor(20).size(), 20u) << c.flush;
    EXPECT_EQ(run.publish_details->flush_duration_after_all_msgs.count() > 0, c.flush_time_recorded) << c.flush;
    // A message without headers counts its subject and payload only: 7 bytes for flush.x and 3 for
    // abc make 10, and 20 messages make 200.
    EXPECT_EQ(run.publish_details->total_bytes_published, 20 * (7 + 3)) << c.flush;
    EXPECT_EQ(run.publish_details->template_exec_durations.data.count(), 0) << "literal data runs no template";
  }
}

TEST_F(PublishRunTest, JetStreamSyncAndAsyncStoreEveryMessage) {
  // The streams have to exist before the runs, since a JetStream publish needs a stream on its
  // subject to acknowledge it. Separate subjects keep the two counts apart.
  CreateStream("RUNS_SYNC", "sync.>");
  CreateStream("RUNS_ASYNC", "async.>");
  const testingclient::Run sync = RunToEnd(Manifest(R"(  subject:
    fromString: sync.a
  count: 25
  jetstream:
    enabled: true
    publishMode: sync
    expectStream: RUNS_SYNC
  data:
    fromString: "{{ msg_count() }}"
)"));
  EXPECT_EQ(sync.run_phase_error, "");
  EXPECT_EQ(sync.publish_details->messages_published, 25);
  EXPECT_EQ(StreamMessages("RUNS_SYNC"), 25);

  // 500 messages against a limit of 64 unacknowledged ones: the run cannot send everything in one
  // go and has to carry on as acknowledgements come in.
  const testingclient::Run async = RunToEnd(Manifest(R"(  subject:
    fromString: async.a
  count: 500
  jetstream:
    enabled: true
    publishMode: async
    async:
      maxAckPending: 64
  data:
    fromString: "{{ msg_count() }}"
)"));
  EXPECT_EQ(async.run_phase_error, "");
  // The full count in the record means that the acknowledgement of the last messages was also
  // waited for before the run ended.
  EXPECT_EQ(async.publish_details->messages_published, 500);
  EXPECT_EQ(StreamMessages("RUNS_ASYNC"), 500);
}

TEST_F(PublishRunTest, AStreamThatRefusesEndsASyncRunAtItsFirstMessage) {
  // The stream does take this subject. What makes it refuse is expectStream below, which names a
  // different stream.
  CreateStream("RUNS_REFUSE", "refuse.>");
  const testingclient::Run run = RunToEnd(Manifest(R"(  subject:
    fromString: refuse.a
  count: 3
  jetstream:
    enabled: true
    publishMode: sync
    expectStream: SOMEONE_ELSE
  data:
    fromString: x
)"));
  EXPECT_THAT(run.run_phase_error, StartsWith("failed to publish: "));
  // The refusal reaches a sync run at the message that caused it, so nothing is counted and the
  // other two are not attempted.
  EXPECT_EQ(run.publish_details->messages_published, 0);
  EXPECT_EQ(StreamMessages("RUNS_REFUSE"), 0);
}

TEST_F(PublishRunTest, AnAsyncRunCountsOnlyWhatTheServerAcknowledged) {
  CreateStream("RUNS_ACKED", "acked.>");
  struct Case {
    const char* expect_stream;
    const char* error;  // "" for success
    int64_t counted;
  };
  // The same three messages go to the same stream twice, and only the expected stream name
  // differs. The refused row leaves nothing stored, the accepted one adds three.
  const Case cases[] = {
      {"SOMEONE_ELSE", "async publish failed for subject \"acked.a\": expected stream does not match", 0},
      {"RUNS_ACKED", "", 3},
  };
  for (const Case& c : cases) {
    // Both rows use one stream, so the check is on the growth during the run and not on the total.
    const int64_t stored_before = StreamMessages("RUNS_ACKED");
    const testingclient::Run run = RunToEnd(Manifest(std::string(R"(  subject:
    fromString: acked.a
  count: 3
  jetstream:
    enabled: true
    publishMode: async
    expectStream: )") + c.expect_stream + R"(
  data:
    fromString: x
)"));
    EXPECT_EQ(run.run_phase_error, c.error) << c.expect_stream;
    EXPECT_EQ(run.publish_details->messages_published, c.counted) << c.expect_stream;
    EXPECT_EQ(StreamMessages("RUNS_ACKED") - stored_before, c.counted) << c.expect_stream;
    // Bytes follow the acknowledged count, not the sent one: 3 * (7 + 1) = 24 for the accepted row
    // and 0 for the refused one, although its messages were sent.
    EXPECT_EQ(run.publish_details->total_bytes_published, c.counted * (7 + 1)) << c.expect_stream;
  }
}

// An acknowledged message counts with the size it was sent with, whether
// its header is the same for every message or made anew for each; the
// header the client adds for an expected stream is not part of it.
TEST_F(PublishRunTest, AnAsyncRunCountsTheSizesOfTheMessagesItSent) {
  CreateStream("RUNS_SIZES", "sizes.>");
  struct Case {
    const char* header;
    int64_t bytes;
    int64_t min_size;
    int64_t max_size;
  };
  // Message n: subject "sizes.<n>", data "<n>", header block 10 + ("X-K" +
  // value + 4) + 2; nine one-digit and three two-digit numbers.
  const Case cases[] = {
      {"fixed", 9 * (7 + 1 + 24) + 3 * (8 + 2 + 24), 7 + 1 + 24, 8 + 2 + 24},
      {"{{ msg_count() }}", 9 * (7 + 1 + 20) + 3 * (8 + 2 + 21), 7 + 1 + 20, 8 + 2 + 21},
  };
  // Both rows publish into the same stream. That does not disturb the result, because only the
  // run's own record is compared.
  for (const Case& c : cases) {
    const testingclient::Run run = RunToEnd(Manifest(std::string(R"(  subject:
    fromString: "sizes.{{ msg_count() }}"
    parseAsTemplate: true
  count: 12
  headers:
    - key: X-K
      value: ")") + c.header + R"("
  jetstream:
    enabled: true
    publishMode: async
    expectStream: RUNS_SIZES
  data:
    fromString: "{{ msg_count() }}"
)"));
    EXPECT_EQ(run.run_phase_error, "") << c.header;
    EXPECT_EQ(run.publish_details->messages_published, 12) << c.header;
    // With the fixed header this is 9 * 32 + 3 * 34 = 390. With the count as header the value
    // grows along with the number, giving 9 * 28 + 3 * 31 = 345, so using one header size for all
    // messages would be noticed.
    EXPECT_EQ(run.publish_details->total_bytes_published, c.bytes) << c.header;
    EXPECT_EQ(run.publish_details->min_msg_size, c.min_size) << c.header;
    EXPECT_EQ(run.publish_details->max_msg_size, c.max_size) << c.header;
  }
}

TEST_F(PublishRunTest, AsyncAcknowledgementsThatNeverComeFailAfterFiveSeconds) {
  // A core subscriber that never answers takes the place of a stream, so
  // that no acknowledgement (and no "no responders") comes back.
  Capture silent(server_->url(), "silent.>");
  // All three messages reach the subscriber, so the publishing itself succeeds and the run can
  // fail only while waiting for acknowledgements.
  const testingclient::Run run = RunToEnd(Manifest(R"(  subject:
    fromString: silent.a
  count: 3
  jetstream:
    enabled: true
    publishMode: async
  data:
    fromString: x
)"));
  // The text speaks of the run's own wait having ended and names no subject, unlike the error for
  // a message that the server refused.
  EXPECT_EQ(run.run_phase_error, "async publishes did not complete in time");
  // Sent, but never acknowledged: nothing counts as published.
  EXPECT_EQ(run.publish_details->messages_published, 0);
}

// An acknowledgement callback that stalls past the run's wait for it: the
// run ends without it, and the callback, once it goes on, still finds what
// it touches (AddressSanitizer watches) and counts its message in the
// journal it kept. A test responder on the subject stands in for the
// stream, so that the test decides when the acknowledgement comes; the
// callback stalls in the journal, whose lock the test holds meanwhile.
TEST_F(PublishRunTest, AnAcknowledgementCallbackStallingPastTheRunStillFindsItsStateWithATestResponder) {
  auto responder_conn =
      natsutil::Connection::Connect(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
  ASSERT_TRUE(responder_conn.ok());
  natsSubscription* responder = nullptr;
  // A synchronous subscription hands the message over only when the test asks for it, which leaves
  // the test to choose the moment of the reply.
  ASSERT_EQ(natsConnection_SubscribeSync(&responder, (*responder_conn)->raw(), "held.a"), NATS_OK);
  ASSERT_EQ(natsConnection_Flush((*responder_conn)->raw()), NATS_OK);

  // The runner is built by hand here and not through the orchestrator, so the test can hold the
  // journal's lock and destroy the runner at a chosen moment. The steps before it, validating the
  // manifest and creating the record, are therefore done here as well.
  auto manifest = ValidateAndUnmarshal(env_, Manifest(R"(  subject:
    fromString: held.a
  jetstream:
    enabled: true
    publishMode: async
  data:
    fromString: x
)"),
                                       collection_.path())
                      .GetManifest();
  ASSERT_TRUE(manifest.ok()) << manifest.error().message();
  testingclient::Run record;
  record.id = "c0000000-0000-4000-8000-000000000042";
  record.run_dir = (fs::path(collection_.path()) / ".zorv" / "runs" / record.id).string();
  record.started = std::chrono::system_clock::now();
  ASSERT_TRUE(runs_->storage->CreateRun(record).ok());
  // Declared before the journal because the journal's listener writes to it by reference. It must
  // outlive every call of that listener; the Stop at the end comes before it goes out of scope.
  struct {
    base::Mutex mu;
    base::CondVar changed;
    int64_t messages GUARDED_BY(mu) = 0;
  } counted;
  // The listener receives the run after changes and notes its published count. That is how the
  // test learns that the late callback has done its counting.
  auto created = PublishRunJournal::New(env_, 1, runs_->storage.get(),
                                        {record, logging::Logger(), [&](const testingclient::Run& run) {
                                           base::MutexLock lock(counted.mu);
                                           counted.messages = run.publish_details->messages_published;
                                           counted.changed.SignalAll();
                                         }});
  ASSERT_TRUE(created.ok());
  // Shared between the test and the runner, so the journal remains when the runner is destroyed
  // further down.
  std::shared_ptr<PublishRunJournal> journal = std::move(created).value();
  auto runner = std::make_unique<PublishRunner>(*(*manifest)->publish(), journal, logging::Logger());
  RunnerContextImpl rc({&env_, root_ctx_, connected_.manager().get(), connection_id_, tmpl::NewTemplateEngine(env_),
                        collection_.path(), record.run_dir});
  // Run blocks until the wait for acknowledgements is over, so it needs a thread of its own while
  // the test plays the stream.
  auto run = std::async(std::launch::async, [&] { return runner->Run(rc); });

  natsMsg* published = nullptr;
  // Once the message is here it has left the runner and carries the reply subject to which the
  // acknowledgement must go.
  ASSERT_EQ(natsSubscription_NextMsg(&published, responder, 30000), NATS_OK);
  std::promise<void> held;
  std::promise<void> release;
  // The holder thread enters ModifyRun and stays inside it, and with it the journal's lock, until
  // release is set.
  std::thread holder([&] {
    journal->ModifyRun([&](testingclient::Run&) {
      held.set_value();
      release.get_future().wait();
    });
  });
  // The acknowledgement may be sent only after the lock is held. Sent earlier, the callback could
  // count its message before the stall, and the case would not be tested.
  held.get_future().wait();
  // Answers in the form of a JetStream acknowledgement, a stream name and a sequence number, so
  // the client takes it as a successful publish.
  EXPECT_EQ(natsConnection_PublishString((*responder_conn)->raw(), natsMsg_GetReply(published),
                                         R"({"stream":"HELD","seq":1})"),
            NATS_OK);
  // Pushes the acknowledgement out now, so that it reaches the runner's connection while the
  // journal is held.
  EXPECT_EQ(natsConnection_Flush((*responder_conn)->raw()), NATS_OK);
  natsMsg_Destroy(published);

  const bool ended = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!ended) {
    // A run that waits for the callback: let both go, and fail.
    release.set_value();
    // On this path the assertion below returns from the test. Destroying a std::thread that is
    // still joinable would terminate the program, and the future from std::async would wait for a
    // run that is itself waiting, so the holder is released and joined first.
    holder.join();
  }
  ASSERT_TRUE(ended) << "the run ends while the callback stalls";
  base::Status result = run.get();
  ASSERT_FALSE(result.ok());
  // The acknowledgement was sent, but its callback could not finish in time, so for the run it
  // counts as missing.
  EXPECT_EQ(result.error().message(), "async publishes did not complete in time");
  runner.reset();  // the run's own objects go

  // Only now, with the runner gone, can the stalled callback take the lock and go on. It may use
  // only what it holds itself.
  release.set_value();
  holder.join();
  {
    base::MutexLock lock(counted.mu);
    // The count goes to 1 after the run has already reported its failure.
    EXPECT_TRUE(counted.changed.WaitFor(counted.mu, std::chrono::seconds(30),
                                        [&]() REQUIRES(counted.mu) { return counted.messages == 1; }))
        << "the stalled callback counts its message in the journal it kept";
  }
  // Stopped while the listener's targets still exist.
  journal->Stop();
  // Destroyed by hand before its connection, which goes when the test returns.
  natsSubscription_Destroy(responder);
}

TEST_F(PublishRunTest, MessageTtlTravelsAsHeaderSeenByCaptureSubscriber) {
  // nats-server 2.9.10 knows no per-message TTL: a capture subscriber on the
  // stream's subject checks the header the run sends.
  CreateStream("RUNS_TTL", "ttl.>");
  // Receives the same messages as the stream, since a core subscriber and a stream on one subject
  // both get a copy.
  Capture capture(server_->url(), "ttl.>");
  const testingclient::Run run = RunToEnd(Manifest(R"(  subject:
    fromString: ttl.a
  count: 2
  jetstream:
    enabled: true
    publishMode: sync
    ttl: 90s
  data:
    fromString: x
)"));
  EXPECT_EQ(run.run_phase_error, "");
  // The subject and headers of a message are stored under one lock, so once two subjects are in,
  // their header values are too.
  capture.WaitFor(2);
  // The header carries the parsed duration written anew and not the manifest's text: 90s arrives
  // as 1m30s.
  EXPECT_EQ(capture.Headers("Nats-TTL"), (std::vector<std::string>{"1m30s", "1m30s"}));
}

TEST_F(PublishRunTest, SetupFailuresEndTheRunBeforeAnyMessage) {
  struct Case {
    const char* jetstream;
    const char* error_start;
  };
  // A 64-bit count of nanoseconds ends at about 2.56 million hours, far below this value. The text
  // has the shape of a duration, so the manifest is accepted at the start and the failure comes
  // when the run sets itself up.
  const Case cases[] = {
      {"    ttl: 9999999999999h\n", "failed to parse jetStream TTL \"9999999999999h\": "},
  };
  for (const Case& c : cases) {
    const testingclient::Run run = RunToEnd(Manifest(
        std::string("  subject:\n    fromString: never.a\n  jetstream:\n    enabled: true\n    publishMode: sync\n") +
        c.jetstream + "  data:\n    fromString: x\n"));
    EXPECT_THAT(run.run_phase_error, StartsWith(c.error_start));
    // The run phase never began, yet the reason is still found in run_phase_error, and
    // publish_details exists with a count of zero.
    EXPECT_FALSE(run.run_phase_start.has_value());
    EXPECT_EQ(run.publish_details->messages_published, 0);
  }
}

TEST_F(PublishRunTest, ATemplateFailingAtMessageThreeEndsTheRunThereWithTwoCounted) {
  Capture capture(server_->url(), "fail.>");
  // Messages 1 and 2 skip the condition and render as "ok". At message 3 the division by zero is
  // executed, so the run stops there and messages 4 to 10 are never made.
  const testingclient::Run run = RunToEnd(Manifest(R"(  subject:
    fromString: fail.a
  count: 10
  data:
    fromString: "{{ if msg_count() == 3 }}{{ 1 / 0 }}{{ end }}ok"
)"));
  EXPECT_THAT(run.run_phase_error, StartsWith("failed to execute data template: "));
  EXPECT_EQ(run.publish_details->messages_published, 2);
  EXPECT_EQ(capture.WaitFor(2).size(), 2u);
}

TEST_F(PublishRunTest, PayloadFilesResolveInsideTheCollectionFolder) {
  // The file's content is itself treated as a template, so it may hold actions just like inline
  // data.
  testsupport::WriteFileText(collection_.Join("payload.json"), "{\"n\": {{ msg_count() }}}");
  Capture capture(server_->url(), "file.>");
  const testingclient::Run run = RunToEnd(Manifest(R"(  subject:
    fromString: file.a
  count: 2
  data:
    fromFile: payload.json
)"));
  EXPECT_EQ(run.run_phase_error, "");
  EXPECT_EQ(capture.WaitFor(2).size(), 2u);

  // A payload path that leads out is refused when the run reaches it (a
  // template path is not checked by validation).
  testsupport::TempDir outside;
  testsupport::WriteFileText(outside.Join("secret.txt"), "secret");
  // Climbs one level up from the collection and down into the other temporary folder. The loop
  // tries this relative form and the absolute path of the same file.
  const std::string escape = "../" + fs::path(outside.path()).filename().string() + "/secret.txt";
  for (const std::string& path : {escape, outside.Join("secret.txt")}) {
    const testingclient::Run escaped =
        RunToEnd(Manifest("  subject:\n    fromString: file.b\n  data:\n    fromFile: " + path + "\n"));
    EXPECT_THAT(escaped.run_phase_error, StartsWith("failed to execute data template: ")) << path;
    // Starting the run succeeds in both cases. It fails while making its first message, so nothing
    // is counted.
    EXPECT_EQ(escaped.publish_details->messages_published, 0) << path;
  }
}

TEST_F(PublishRunTest, PayloadFilesThatAreNotRegularFilesEndTheRunWithTheReason) {
  // Opening a named pipe that nobody writes to would normally block. The run has to notice the
  // file type and end, or RunToEnd would never return.
  ASSERT_EQ(mkfifo(collection_.Join("fifo.bin").c_str(), 0600), 0);
  fs::create_directories(collection_.Join("folder.bin"));
  struct Case {
    const char* from_file;
    const char* error;
  };
  const Case cases[] = {
      {"fifo.bin", "failed to execute data template: path \"fifo.bin\" is not a regular file"},
      {"folder.bin", "failed to execute data template: path \"folder.bin\" is a directory"},
      {"missing.bin", "failed to execute data template: open missing.bin: No such file or directory"},
  };
  for (const Case& c : cases) {
    const testingclient::Run run = RunToEnd(
        Manifest(std::string("  subject:\n    fromString: pipe.a\n  count: 2\n  data:\n    fromFile: ") +
                 c.from_file + "\n"));
    // The messages name the path as the manifest gives it, relative to the collection, and are
    // compared in full.
    EXPECT_EQ(run.run_phase_error, c.error) << c.from_file;
    EXPECT_TRUE(run.run_phase_end.has_value()) << c.from_file;
    EXPECT_EQ(run.publish_details->messages_published, 0) << c.from_file;
  }
}

TEST_F(PublishRunTest, SavedManifestsThatCannotBeOpenedNameTheFileAndTheCause) {
  ASSERT_EQ(mkfifo(collection_.Join("fifo.yaml").c_str(), 0600), 0);
  fs::create_directories(collection_.Join("folder.yaml"));
  struct Case {
    const char* path;
    const char* cause;
  };
  const Case cases[] = {
      {"nope.yaml", "open nope.yaml: No such file or directory"},
      {"folder.yaml", "path \"folder.yaml\" is a directory"},
      {"fifo.yaml", "path \"fifo.yaml\" is not a regular file"},
  };
  for (const Case& c : cases) {
    // The empty override makes the orchestrator read the file. These failures come back from the
    // start itself, whereas a bad payload file shows up only in the record of a run.
    auto started = Start("", c.path, "");
    ASSERT_FALSE(started.ok()) << c.path;
    EXPECT_EQ(started.error().message(), std::string("could not open file \"") + c.path + "\" (relative to root \"" +
                                             collection_.path() + "\"): " + c.cause);
  }
  // A refused start must not leave an entry behind that WaitForIdle would later wait for.
  EXPECT_EQ(runs_->orchestrator->ActiveRunCount(), 0u);
}

TEST_F(PublishRunTest, SubjectsAreCheckedAsTheyWillBeSentAndABadOneEndsTheRunThere) {
  Capture capture(server_->url(), "sub.>");
  struct Case {
    const char* third;  // the template text of the third message's subject
    const char* error;
  };
  // The escapes in the first rows stand in raw strings and in single-quoted YAML, so they arrive
  // as backslash sequences. Only the template turns them into real line breaks and tabs, which
  // means that the subject can be judged only after rendering.
  const Case cases[] = {
      {R"({{ "New York" }})", R"(Invalid Subject "sub.New York": it holds white space or a control character)"},
      {R"({{ "x\r\nPUB sub.injected 2\r\nhi" }})",
       R"(Invalid Subject "sub.x\r\nPUB sub.injected 2\r\nhi": it holds white space or a control character)"},
      {R"(x{{ "\n" }})", R"(Invalid Subject "sub.x\n": it holds white space or a control character)"},
      {R"(x{{ "\t" }}y)", R"(Invalid Subject "sub.x\ty": it holds white space or a control character)"},
      {"x..y", R"(Invalid Subject "sub.x..y": it holds an empty token)"},
      {"", R"(Invalid Subject "sub.": it holds an empty token)"},
      {"*", R"(Invalid Subject "sub.*": a wildcard cannot be published to)"},
      {">", R"(Invalid Subject "sub.>": a wildcard cannot be published to)"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // Messages 1 and 2 go to sub.ok, and the third gets the row's text. The check happens before
    // sending, so the run ends there and messages 4 and 5 are not sent.
    const testingclient::Run run = RunToEnd(Manifest(std::string(R"(  subject:
    fromString: 'sub.{{ if msg_count() == 3 }})") + c.third + R"({{ else }}ok{{ end }}'
    parseAsTemplate: true
  count: 5
  data:
    fromString: hi
)"));
    EXPECT_EQ(run.run_phase_error, std::string("failed to publish: ") + c.error) << c.third;
    EXPECT_EQ(run.publish_details->messages_published, 2) << c.third;
    // Two messages of sub.ok (6 bytes) and hi (2 bytes) make 16. The refused third adds nothing.
    EXPECT_EQ(run.publish_details->total_bytes_published, 2 * (6 + 2)) << c.third;
    expected.insert(expected.end(), {"sub.ok", "sub.ok"});
  }
  // The connection stays usable, and nothing but the counted messages left.
  const testingclient::Run last = RunToEnd(Manifest("  subject:\n    fromString: sub.end\n  data:\n    fromString: hi\n"));
  EXPECT_EQ(last.run_phase_error, "");
  expected.push_back("sub.end");
  // Eight rows with two messages each and the final sub.end make 17. Since the capture listens on
  // sub.>, a message sent to a refused subject such as sub.injected would appear in the list and
  // fail the comparison.
  EXPECT_EQ(capture.WaitFor(expected.size()), expected);
}

TEST_F(PublishRunTest, HeadersAreCheckedAsTheyWillBeSentAndABadOneEndsTheRunThere) {
  Capture capture(server_->url(), "hdr.>");
  // The third value would end its header line and begin a Nats-TTL header of its own if it were
  // sent as rendered.
  const testingclient::Run run = RunToEnd(Manifest(R"(  subject:
    fromString: hdr.x
  count: 5
  headers:
    - key: X-Id
      value: '{{ if msg_count() == 3 }}{{ "1\r\nNats-TTL: 1s" }}{{ else }}ok{{ end }}'
  data:
    fromString: hi
)"));
  EXPECT_EQ(run.run_phase_error,
            "failed to publish: Invalid Header \"X-Id\": its value holds a line break or a control character");
  EXPECT_EQ(run.publish_details->messages_published, 2);
  EXPECT_EQ(capture.WaitFor(2), (std::vector<std::string>{"hdr.x", "hdr.x"}));
  EXPECT_EQ(capture.Headers("X-Id"), (std::vector<std::string>{"ok", "ok"}));
  // Capture collects this header by name, so an empty list shows that the text after the line
  // break never became a header.
  EXPECT_TRUE(capture.Headers("Nats-TTL").empty());
}

// Whichever of its threads cannot start, the journal's write task (the
// first) or the run's own, the start is refused with why and the run ends in
// its record, with that why.
TEST_F(PublishRunTest, ARunWhoseThreadCannotStartIsRefusedAndEndsInItsRecord) {
  const std::string manifest = Manifest("  subject:\n    fromString: nothread.a\n  data:\n    fromString: x\n");
  struct Case {
    const char* refused;
    int starts_before_refusal;
    const char* why;
  };
  // The first number says how many thread starts go through before one is refused: 0 hits the
  // journal's write task, 1 lets that start and hits the run's thread.
  for (const Case& c : {Case{"the journal's write task", 0, "cannot start the run's journal: thread start refused"},
                        Case{"the run's thread", 1, "failed to start the run's thread: thread start refused"}}) {
    SCOPED_TRACE(c.refused);
    const fs::path runs = fs::path(collection_.path()) / ".zorv" / "runs";
    // A refused start returns no run id. The folder that is new after the attempt tells which run
    // it was, and its name is the id used to read the record.
    const std::set<fs::path> before = RunFolders(runs);
    env_.starts_before_refusals = c.starts_before_refusal;
    // Exactly one start is refused, so the run at the end of the loop body gets its threads again.
    env_.refusals = 1;
    auto refused = Start(manifest);
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error().message(), HasSubstr(c.why));
    EXPECT_EQ(runs_->orchestrator->ActiveRunCount(), 0u);
    std::vector<fs::path> added;
    for (const fs::path& dir : RunFolders(runs)) {
      if (before.count(dir) == 0) added.push_back(dir);
    }
    ASSERT_EQ(added.size(), 1u);
    auto record = runs_->storage->GetRun(added[0].filename().string());
    ASSERT_TRUE(record.ok());
    EXPECT_TRUE(record->run_phase_end.has_value());
    // The caller and the record have to give the same reason, since the record is what remains of
    // the run later.
    EXPECT_THAT(record->run_phase_error, HasSubstr(c.why));

    // Nothing of the refused run stands in the way of the next one.
    EXPECT_EQ(RunToEnd(manifest).run_phase_error, "");
  }
}

TEST_F(PublishRunTest, UnsavedRunPathsStayInsideTheCollection) {
  // The content is passed along with the start, so nothing would have to be read from these paths.
  // They are refused all the same.
  for (const char* path : {"../m.yaml", "/tmp/m.yaml"}) {
    auto id = Start(Manifest("  subject:\n    fromString: a\n  data:\n    fromString: x\n"), path);
    EXPECT_FALSE(id.ok()) << path;
  }
}

TEST_F(PublishRunTest, SavedManifestsAreReadInsideTheCollectionUpToTwentyMiB) {
  const std::string manifest = Manifest("  subject:\n    fromString: saved.a\n  data:\n    fromString: x\n");
  testsupport::WriteFileText(collection_.Join("saved.yaml"), manifest);
  auto saved = Start("", "saved.yaml", "");
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  runs_->orchestrator->WaitForIdle();
  // Read from the file and not passed as an override, so the run is not marked as unsaved.
  EXPECT_FALSE(runs_->storage->GetRun(*saved)->unsaved);

  // One byte over the limit: the manifest, the "#" and the filling add up to 20 MiB + 1. The "#"
  // turns the filling into a YAML comment, so the size is the only thing wrong with the file.
  testsupport::WriteFileText(collection_.Join("big.yaml"),
                             manifest + "#" + std::string(20 * 1024 * 1024 - manifest.size(), 'x'));
  auto big = Start("", "big.yaml", "");
  ASSERT_FALSE(big.ok());
  EXPECT_THAT(big.error().message(), HasSubstr("exceeds the maximum allowed size"));

  // A file beside the collection folder is not reached by climbing out.
  const std::string beside = "../" + fs::path(collection_.path()).filename().string() + "-beside.yaml";
  testsupport::WriteFileText(
      fs::path(collection_.path()).parent_path() / (fs::path(collection_.path()).filename().string() + "-beside.yaml"),
      manifest);
  auto climbed = Start("", beside, "");
  // The file lies outside the temporary folder, so it is removed by hand, and before the
  // assertions, which could return early and leave it behind.
  fs::remove(fs::path(collection_.path()).parent_path() /
             (fs::path(collection_.path()).filename().string() + "-beside.yaml"));
  ASSERT_FALSE(climbed.ok());
  EXPECT_THAT(climbed.error().message(), StartsWith("could not open file \"" + beside + "\""));
}

TEST_F(PublishRunTest, TwoStartsOfOneManifestAreTwoRuns) {
  // The manifest gives no count, and each run is expected to publish exactly one message.
  const std::string manifest = Manifest("  subject:\n    fromString: twice.a\n  data:\n    fromString: x\n");
  auto first = Start(manifest);
  auto second = Start(manifest);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(*first, *second);
  runs_->orchestrator->WaitForIdle();
  // Each run has its own folder named after its id, so their records and logs do not mix.
  EXPECT_TRUE(fs::is_directory(fs::path(collection_.path()) / ".zorv" / "runs" / *first));
  EXPECT_TRUE(fs::is_directory(fs::path(collection_.path()) / ".zorv" / "runs" / *second));
  EXPECT_EQ(runs_->storage->GetRun(*first)->publish_details->messages_published, 1);
  EXPECT_EQ(runs_->storage->GetRun(*second)->publish_details->messages_published, 1);
}

TEST_F(PublishRunTest, AServerThatGoesAwayMidRunEndsTheRunWithThePublishFailure) {
  // This test stops its server midway, so it starts one of its own and leaves server_ running.
  auto own = testsupport::NatsServer::Start();
  ASSERT_TRUE(own.ok()) << own.error().message();
  // Start uses connection_id_, so replacing it sends the run to the server that will be stopped.
  connection_id_ = connected_.AddConnection((*own)->url(), "app", "app-secret");
  struct Case {
    const char* name;
    const char* spec;
  };
  // The count is far more than can be sent before the server stops, so the run cannot end normally
  // first.
  const Case cases[] = {
      {"core",
       "  subject:\n    fromString: away.a\n  count: 100000000\n  flush: afterAll\n  data:\n    fromString: "
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"},
  };
  for (const Case& c : cases) {
    auto id = Start(Manifest(c.spec));
    ASSERT_TRUE(id.ok()) << id.error().message();
    // Waiting for the first published message makes sure that the stop hits a running publish and
    // not the setup, and it is what the check for a count above zero rests on.
    WaitUntilPublishing(*id);
    (*own)->Stop();
    runs_->orchestrator->WaitForIdle();
    auto run = runs_->storage->GetRun(*id);
    EXPECT_THAT(run->run_phase_error, StartsWith("failed to publish: ")) << c.name;
    EXPECT_GT(run->publish_details->messages_published, 0) << c.name;
    EXPECT_LT(run->publish_details->messages_published, 100000000) << c.name;
  }
}

TEST_F(PublishRunTest, KindsWithoutPublishRunner) {
  // A Subscribe manifest is accepted and gets a record, but no phase is noted in it: neither a
  // setup start nor a run end, and no publish details.
  auto subscribe = Start(
      "kind: Subscribe\nversion: manifest.testingclient.zorv/v1\nmetadata:\n  name: s\nspec:\n  subject:\n"
      "    fromString: a\n");
  ASSERT_TRUE(subscribe.ok()) << subscribe.error().message();
  runs_->orchestrator->WaitForIdle();
  auto record = runs_->storage->GetRun(*subscribe);
  ASSERT_TRUE(record.ok());
  EXPECT_FALSE(record->publish_details.has_value());
  EXPECT_FALSE(record->setup_phase_start.has_value());
  EXPECT_FALSE(record->run_phase_end.has_value());

  auto request = Start(
      "kind: Request\nversion: manifest.testingclient.zorv/v1\nmetadata:\n  name: r\nspec:\n  subject:\n    "
      "fromString: a\n"
      "  timeout: 1s\n  data:\n    fromString: x\n");
  // A Request manifest, by contrast, is refused at the start with the kind named in the error, and
  // no run remains active.
  ASSERT_FALSE(request.ok());
  EXPECT_EQ(request.error().message(), "failed to get runner for kind 'Request': unknown runner kind: Request");
  EXPECT_EQ(runs_->orchestrator->ActiveRunCount(), 0u);
}

TEST_F(PublishRunTest, CancellingTheBackendEndsALongRunWithThatReason) {
  auto id = Start(Manifest(R"(  subject:
    fromString: long.a
  count: 10000000
  flush: afterAll
  data:
    fromString: x
    parseAsTemplate: false
)"));
  ASSERT_TRUE(id.ok()) << id.error().message();
  // Wait for the run phase to have begun, then end the backend's context.
  auto sub = runs_->hub->Subscribe(*id);
  ASSERT_TRUE(sub.ok());
  // Cancelling before the first message could end the run during its setup. Waiting here makes it
  // a cancellation in the middle of publishing.
  while (auto state = sub->states->Receive()) {
    if ((*state)->publish_details && (*state)->publish_details->messages_published > 0) break;
  }
  sub->unsubscribe();
  // The orchestrator's runs were given this context as their root, so cancelling it stands for the
  // whole backend stopping.
  root_ctx_->Cancel();
  runs_->orchestrator->WaitForIdle();
  auto run = runs_->storage->GetRun(*id);
  ASSERT_TRUE(run.ok());
  // The reason says that the backend stopped and not that a publish failed, and the record still
  // gets its end time.
  EXPECT_EQ(run->run_phase_error, "the backend stopped while the run was in progress");
  EXPECT_LT(run->publish_details->messages_published, 10000000);
  EXPECT_TRUE(run->run_phase_end.has_value());
}

TEST_F(PublishRunTest, DeletingTheConnectionEndsItsRuns) {
  // With a pause of 1 s between ten million messages the run cannot finish by itself, so
  // WaitForIdle returns only if the cancellation also cuts the pause short.
  auto id = Start(Manifest(R"(  subject:
    fromString: long.b
  count: 10000000
  sleepBetweenMessages: 1s
  data:
    fromString: x
)"));
  ASSERT_TRUE(id.ok());
  // Called right after the start, without waiting for a message, so the run may be at any stage.
  // That is why only the reason is checked and no count.
  runs_->orchestrator->CancelRunsOfConnection(connection_id_);
  runs_->orchestrator->WaitForIdle();
  EXPECT_EQ(runs_->storage->GetRun(*id)->run_phase_error,
            "the run's connection was deleted while the run was in progress");
}

}  // namespace
}  // namespace zorv::testingclient
