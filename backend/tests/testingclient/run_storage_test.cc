/*
 * Exercises how run records are written to and read back from a SQLite datastore opened in a
 * temporary folder. The tests drive the storage through creating, updating, reading and ending
 * interrupted runs, and some go below it to the encoder and decoder to look at the MessagePack
 * form itself. Records start from one helper that sets identity, paths and start time, and a test
 * adds the state it is about. Order matters in an empty database: until the first run is created
 * the bucket is missing, and lookups report that instead of a missing run.
 */
#include "testingclient/run_storage.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/msgpack.h"
#include "datastore/datastore.h"
#include "support/temp_dir.h"

namespace zorv::testingclient {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

class RunStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = datastore::SqliteDatastore::Open(dir_.path(), logging::Logger());
    ASSERT_TRUE(db.ok()) << db.error().message();
    db_ = std::move(db).value();
    storage_ = std::make_unique<DatastoreRunStorage>(db_.get());
  }

  // The storage works on a raw pointer to the database, which lives in the folder. Members are
  // destroyed in reverse order, so this declaration order ends the storage first, then the
  // database, then the folder.
  testsupport::TempDir dir_;
  std::unique_ptr<datastore::SqliteDatastore> db_;
  std::unique_ptr<DatastoreRunStorage> storage_;
};

// Phases, errors and publish details stay unset. The start time ends in 123'456'789 nanoseconds,
// so a stored form that rounds to micro- or milliseconds would fail the equality checks.
testingclient::Run NewRun(const std::string& id) {
  testingclient::Run run;
  run.id = id;
  run.collection_id = "2f1c07a8-33a1-4a51-9a56-0d1b8c4e5f60";
  run.connection_id = "7b9d2e44-1c0f-4f7a-8e2b-3a4c5d6e7f80";
  run.relative_path = "manifests/publish.yaml";
  run.started = system_clock::time_point(nanoseconds(1'700'000'000'123'456'789));
  run.run_dir = "/tmp/c/.zorv/runs/" + id;
  return run;
}

TEST_F(RunStorageTest, MissingBucketThenMissingRun) {
  // Neither reading nor updating creates the bucket, so both report it as missing.
  EXPECT_EQ(storage_->GetRun("0b8f6f9e-2d6c-4c55-9f49-6f3b0c1c2d3e").error().message(), "runs bucket not found");
  EXPECT_EQ(storage_->UpdateRun(NewRun("0b8f6f9e-2d6c-4c55-9f49-6f3b0c1c2d3e")).error().message(),
            "runs bucket not found");
  // Creating an unrelated run makes the bucket, and the same lookup now names the missing id.
  ASSERT_TRUE(storage_->CreateRun(NewRun("a0000000-0000-4000-8000-000000000001")).ok());
  EXPECT_EQ(storage_->GetRun("0b8f6f9e-2d6c-4c55-9f49-6f3b0c1c2d3e").error().message(),
            "run 0b8f6f9e-2d6c-4c55-9f49-6f3b0c1c2d3e not found");
}

TEST_F(RunStorageTest, RecordsComeBackEqualFieldForField) {
  testingclient::Run bare = NewRun("a0000000-0000-4000-8000-000000000001");
  testingclient::Run full = NewRun("a0000000-0000-4000-8000-000000000002");
  full.unsaved = true;
  full.setup_phase_start = full.started;
  full.setup_phase_duration = nanoseconds(1500);
  full.setup_phase_end = *full.started + nanoseconds(1500);
  full.run_phase_start = full.setup_phase_end;
  full.run_phase_duration = std::chrono::seconds(3);
  full.run_phase_end = *full.run_phase_start + std::chrono::seconds(3);
  full.run_phase_error = "failed to publish: boom";
  PublishDetails details;
  details.messages_to_publish = 10;
  details.messages_published = 7;
  details.flush_duration_after_all_msgs = nanoseconds(42);
  details.total_bytes_published = 700;
  details.min_msg_size = 90;
  details.max_msg_size = 110;
  // One entry for each second of publishing: 5 + 2 gives the 7 messages published.
  details.msgs_per_second = std::vector<int64_t>{5, 2};
  details.template_exec_durations = {nanoseconds(1), nanoseconds(2), nanoseconds(3)};
  full.publish_details = details;
  testingclient::Run no_series = NewRun("a0000000-0000-4000-8000-000000000003");
  // Details that are present but hold default values must come back as present, not as unset.
  no_series.publish_details = PublishDetails{};

  for (const testingclient::Run& run : {bare, full, no_series}) {
    ASSERT_TRUE(storage_->CreateRun(run).ok());
    auto read = storage_->GetRun(run.id);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(*read, run) << run.id;
  }
  // The stored record still holds the old error text, so the update has to overwrite it with the
  // empty value rather than keep it.
  full.run_phase_error.clear();
  ASSERT_TRUE(storage_->UpdateRun(full).ok());
  EXPECT_EQ(*storage_->GetRun(full.id), full);
}

TEST_F(RunStorageTest, StoredFormKeepsFieldOrderAndZeroValues) {
  auto bytes = EncodeRun(NewRun("a0000000-0000-4000-8000-000000000001"));
  ASSERT_TRUE(bytes.ok());
  auto value = base::DecodeMsgpack(*bytes);
  ASSERT_TRUE(value.ok());
  // Both the order and the full set of keys are fixed: fields that were never set are written too.
  EXPECT_EQ(value->map_keys,
            (std::vector<std::string>{"ID", "CollectionID", "RelativePath", "ConnectionID", "Unsaved", "TabID",
                                      "Started", "RunDir", "SetupPhaseStart", "SetupPhaseDuration", "SetupPhaseEnd",
                                      "SetupPhaseError", "RunPhaseStart", "RunPhaseDuration", "RunPhaseEnd",
                                      "RunPhaseError", "PublishDetails"}));
  // An unset tab id is stored as 16 zero bytes, not as nil or an empty string.
  const base::MsgpackValue* tab = value->Find("TabID");
  EXPECT_EQ(tab->type, base::MsgpackValue::Type::kBinary);
  EXPECT_EQ(tab->bytes, std::string(16, '\0'));
  EXPECT_EQ(value->Find("SetupPhaseError")->type, base::MsgpackValue::Type::kString);
  // The unset time is the zero time in the 12-byte timestamp form.
  const base::MsgpackValue* unset = value->Find("SetupPhaseStart");
  // -1 is the extension type MessagePack reserves for timestamps.
  EXPECT_EQ(unset->extension_type, -1);
  EXPECT_EQ(unset->bytes.size(), 12u);
  // A time of this century with nanoseconds takes the 8-byte form.
  EXPECT_EQ(value->Find("Started")->bytes.size(), 8u);
  EXPECT_EQ(value->Find("PublishDetails")->type, base::MsgpackValue::Type::kNil);
  // Durations take the fixed 64-bit form even when zero.
  const std::string zero_duration = std::string("\xb2SetupPhaseDuration") + std::string("\xd3\0\0\0\0\0\0\0\0", 9);
  // 0xb2 starts a string of 18 bytes, the length of the key, and 0xd3 a signed 64-bit integer. The
  // explicit length 9 keeps the eight zero bytes in the search text.
  EXPECT_NE(bytes->find(zero_duration), std::string::npos);
}

TEST_F(RunStorageTest, UnknownKeysAreSkippedAndMissingOnesStayZero) {
  base::MsgpackWriter w;
  w.MapHeader(2);
  // The unknown key comes first, so the decoder must step over its value to find the known key
  // after it.
  w.String("Future"), w.String("x");
  w.String("RelativePath"), w.String("a.yaml");
  auto run = DecodeRun(w.bytes());
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_EQ(run->relative_path, "a.yaml");
  EXPECT_FALSE(run->started.has_value());
  EXPECT_FALSE(run->publish_details.has_value());
}

// Runs a backend left without an end (killed mid-run) end at the next
// start: at the last time their record shows, with the reason; runs that
// ended keep their end.
TEST_F(RunStorageTest, RunsLeftWithoutAnEndEndAtTheLastTimeTheirRecordShows) {
  // A missing bucket counts as nothing to end here, unlike in GetRun, where it is an error.
  EXPECT_EQ(*storage_->EndInterruptedRuns(), 0u) << "no run stored yet";
  const auto start = *NewRun("x").started;
  // `state` turns a new run into the record the backend left behind; the other fields are what
  // that record must hold afterwards.
  struct Case {
    const char* name;
    std::function<void(testingclient::Run&)> state;
    OptionalTime end;
    nanoseconds duration;
    std::string error;
  };
  // A record with publish details and no run end counts as interrupted. Its end is the latest time
  // it can prove: the start, then the setup start, then the run start plus one second for each
  // entry of the per-second series.
  const Case cases[] = {
      {"journal made", [](testingclient::Run& r) { r.publish_details = PublishDetails{}; }, start, nanoseconds(0),
       std::string(kInterruptedRunError)},
      {"in its setup phase",
       [&](testingclient::Run& r) {
         r.publish_details = PublishDetails{};
         r.setup_phase_start = start + std::chrono::milliseconds(5);
       },
       start + std::chrono::milliseconds(5), nanoseconds(0), std::string(kInterruptedRunError)},
      {"publishing for three seconds",
       [&](testingclient::Run& r) {
         r.setup_phase_start = start;
         r.setup_phase_end = r.run_phase_start = start + std::chrono::milliseconds(10);
         r.publish_details = PublishDetails{};
         r.publish_details->messages_published = 4180;
         // The entries add up to the 4180 messages. Three of them mean three seconds after a run
         // start at 10 ms, hence the end at 3010 ms.
         r.publish_details->msgs_per_second = std::vector<int64_t>{1500, 1500, 1180};
       },
       start + std::chrono::milliseconds(3010), std::chrono::seconds(3), std::string(kInterruptedRunError)},
      {"ended",
       [&](testingclient::Run& r) {
         r.publish_details = PublishDetails{};
         r.run_phase_start = start;
         r.run_phase_end = start + std::chrono::seconds(1);
         r.run_phase_duration = std::chrono::seconds(1);
       },
       start + std::chrono::seconds(1), std::chrono::seconds(1), ""},
      // A subscribe run, or one whose runner could not be made: it ended at
      // once and its record keeps what its creation wrote.
      {"without a journal", [](testingclient::Run&) {}, std::nullopt, nanoseconds(0), ""},
  };
  std::vector<testingclient::Run> before;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The last digit of the id is the case's index, which keeps ids unique and well formed for up
    // to ten cases.
    testingclient::Run run = NewRun("a0000000-0000-4000-8000-00000000000" + std::to_string(i));
    cases[i].state(run);
    ASSERT_TRUE(storage_->CreateRun(run).ok());
    before.push_back(run);
  }
  auto ended = storage_->EndInterruptedRuns();
  ASSERT_TRUE(ended.ok()) << ended.error().message();
  // The first three cases; the ended run and the one without a journal are not counted.
  EXPECT_EQ(*ended, 3u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto stored = storage_->GetRun(before[i].id);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->run_phase_end, c.end);
    EXPECT_EQ(stored->run_phase_duration, c.duration);
    EXPECT_EQ(stored->run_phase_error, c.error);
    EXPECT_EQ(stored->publish_details, before[i].publish_details) << "the counts are those saved";
  }
  EXPECT_EQ(*storage_->EndInterruptedRuns(), 0u) << "each run ends once";
}

}  // namespace
}  // namespace zorv::testingclient
