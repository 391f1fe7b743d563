/*
 * Checks how a single activity keeps its state and how that state is turned into JSON. Activities
 * come from a manager, are changed through their own methods or through the counting reader and
 * writer, and are read back as an ActivityStatus snapshot. ActivityStatusToDTO and UpdateToDTO
 * convert that snapshot; rounding and the leaving out of empty fields are checked on their output,
 * not on the status itself.
 */
#include "activity/activity_status.h"

#include <gtest/gtest.h>

#include <atomic>

#include "activity/activity_io.h"
#include "activity/activity_manager.h"
#include "activity/dto.h"
#include "base/rfc3339.h"
#include "base/uuid.h"
#include "httputil/respond.h"
#include "logging/logger.h"

namespace zorv::activity {
namespace {

using namespace std::chrono_literals;

class ActivityTest : public testing::Test {
 protected:
  // The activities have fixed details apart from has_progress, which decides whether progress is
  // reported at all.
  std::shared_ptr<Activity> New(bool has_progress) {
    return manager_->NewActivity(kObjectStoreGetObjects, "c", "download", has_progress);
  }
  std::shared_ptr<ActivityManager> manager_ = NewActivityManager(platform::Env::Default(), logging::Logger()).value();
};

// The table covers both directions of rounding and the limits: 1 of 3 gives 33.33, 2 of 3 gives
// 66.67, 3 of 2 is held at 100, and 5 of 0 gives 0 instead of a division by zero.
TEST_F(ActivityTest, ProgressNeverShowsAboveFullAndIsRoundedHalfAwayFromZero) {
  struct Case {
    uint64_t total;
    uint64_t finished;
    double sent;
  };
  const Case cases[] = {
      {3, 1, 33.33}, {3, 2, 66.67}, {8, 1, 12.5}, {2, 3, 100}, {0, 5, 0},
  };
  for (const auto& c : cases) {
    // A new activity for each case, because the item counts add up over calls.
    auto activity = New(true);
    activity->AddProgressItems(c.total);
    activity->FinishProgressItems(c.finished);
    auto dto = ActivityStatusToDTO(activity->Status());
    EXPECT_DOUBLE_EQ(dto["progress"].get<double>(), c.sent) << c.finished << "/" << c.total;
  }

  auto activity = New(true);
  activity->SetProgress(150);
  EXPECT_EQ(activity->Status().progress, 100);
  activity->SetProgress(42.5);
  EXPECT_EQ(activity->Status().progress, 42.5);
  // 0.125 is exact in binary and so a true tie at two decimals: away from zero gives 0.13, while
  // rounding to even would give 0.12. The status itself is not rounded, as 42.5 above comes back
  // unchanged.
  activity->SetProgress(0.125);
  EXPECT_DOUBLE_EQ(ActivityStatusToDTO(activity->Status())["progress"].get<double>(), 0.13);
  // Resetting sets the total to the given count and puts progress back to zero, even after
  // SetProgress.
  activity->ResetProgressItems(10);
  EXPECT_EQ(activity->Status().progress, 0);
  EXPECT_EQ(activity->Status().total_progress_items, 10u);

  auto without = New(false);
  // Without has_progress the value sent stays 0 whatever is set.
  without->SetProgress(70);
  EXPECT_EQ(ActivityStatusToDTO(without->Status())["progress"].get<double>(), 0);
}

// Compares whole texts, so field order counts as well. The first status leaves optional fields
// unset: these are missing from the output, except headers, which becomes null. The second sets
// them all.
TEST_F(ActivityTest, JsonOfRunningAndEndedActivities) {
  ActivityStatus status;
  status.id = "5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e10";
  status.type = kKvWatch;
  status.title = "Watching KV: orders";
  status.started_at = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 10h + 1ms;
  status.has_progress = false;
  // The expected times come from the formatter itself, so the test does not depend on the time
  // zone of the machine.
  const std::string started = base::FormatRfc3339(status.started_at);
  EXPECT_EQ(httputil::ToJsonText(UpdateToDTO({UpdateType::kDiff, {status}}), true),
            R"({"type":"DIFF","activities":[{"id":"5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e10",)"
            R"("type":"KV_WATCH","title":"Watching KV: orders","started_at":")" +
                started + R"(","has_progress":false,"progress":0,"headers":null}]})");

  status.tab_id = "tab";
  status.stop_on_tab_close = true;
  status.connection_id = "conn";
  status.subtitle = "sub";
  status.result = kResultFail;
  status.failed_short_message = "short";
  status.failed_long_message = "long";
  status.success_toast_message = "toast";
  status.stopped_at = status.started_at + 2500ms;
  status.has_progress = true;
  status.progress = 50;
  // The map sorts its keys, so b and a inserted in this order are sent as a, then b.
  status.headers = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}};
  const std::string stopped = base::FormatRfc3339(*status.stopped_at);
  EXPECT_EQ(httputil::ToJsonText(ActivityStatusToDTO(status), true),
            R"({"id":"5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e10","type":"KV_WATCH","tab_id":"tab",)"
            R"("stop_on_tab_close":true,"connection_id":"conn","title":"Watching KV: orders",)"
            R"("subtitle":"sub","result":"FAIL","failed_short_message":"short",)"
            R"("failed_long_message":"long","success_toast_message":"toast","started_at":")" +
                started + R"(","stopped_at":")" + stopped +
                R"(","has_progress":true,"progress":50,"headers":{"a":"1","b":"2"}})");

  EXPECT_EQ(httputil::ToJsonText(UpdateToDTO({UpdateType::kFull, {}}), true),
            R"({"type":"FULL","activities":[]})");
}

// Ends one activity twice, at 5 and at 7 seconds. The later abort wins for result and stop time,
// which moves from start + 5s to start + 7s, while the message "saved" remains.
TEST(ActivityEndTest, EndingsReplaceResultAndStopTimeAndKeepEarlierMessages) {
  const Time start = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14};
  auto seconds = std::make_shared<std::atomic<int>>(0);
  ManagerOptions options;
  // The lambda shares the counter by pointer, so storing a new value moves the manager's clock
  // during the test.
  options.now = [start, seconds] { return start + std::chrono::seconds(seconds->load()); };
  auto manager = NewActivityManager(platform::Env::Default(), logging::Logger(), options).value();
  auto activity = manager->NewActivity(kObjectStoreGetObjects, "c", "download", true);
  EXPECT_FALSE(activity->Ctx()->Done());
  seconds->store(5);
  activity->Success("saved");
  auto first = activity->Status();
  EXPECT_EQ(first.result, kResultSuccess);
  EXPECT_EQ(first.started_at, start);
  EXPECT_EQ(first.stopped_at, start + 5s);
  EXPECT_TRUE(activity->Ctx()->Done());
  seconds->store(7);
  activity->Abort();
  auto second = activity->Status();
  EXPECT_EQ(second.result, kResultAbort);
  EXPECT_EQ(second.stopped_at, start + 7s);
  EXPECT_EQ(second.success_toast_message, "saved");
}

// Items stand for bytes here, with a total of 10. The reader adds 4, 2 and 0, which makes 6; the
// writer adds 2, which makes 8 and so 80 percent.
TEST_F(ActivityTest, ReaderAndWriterCountEveryCallAndPassResultsOn) {
  auto activity = New(true);
  activity->AddProgressItems(10);
  std::string source = "abcdef";
  size_t offset = 0;
  // Hands out the source in pieces of at most the buffer size. Once it is used up, the call
  // returns 0 bytes with a kClosed error, and the reader must pass that on unchanged.
  auto reader = NewActivityReader(activity, [&](char* buffer, size_t size) {
    size_t n = std::min(size, source.size() - offset);
    std::copy_n(source.data() + offset, n, buffer);
    offset += n;
    IoResult result{n, {}};
    if (n == 0) result.status = base::Error("EOF", base::ErrorKind::kClosed);
    return result;
  });
  char buffer[4];
  EXPECT_EQ(reader.Read(buffer, sizeof buffer).n, 4u);
  EXPECT_EQ(reader.Read(buffer, sizeof buffer).n, 2u);
  auto end = reader.Read(buffer, sizeof buffer);
  EXPECT_EQ(end.n, 0u);
  ASSERT_FALSE(end.status.ok());
  EXPECT_TRUE(end.status.error().Is(base::ErrorKind::kClosed));
  EXPECT_EQ(activity->Status().finished_progress_items, 6u);

  // Writes half of the data and fails in the same call. The two bytes that were written still have
  // to be counted, and both the count and the error must reach the caller.
  auto writer = NewActivityWriter(activity, [](std::string_view data) {
    return IoResult{data.size() / 2, base::Error("disk full")};
  });
  auto written = writer.Write("abcd");
  EXPECT_EQ(written.n, 2u);
  EXPECT_EQ(written.status.error().message(), "disk full");
  EXPECT_EQ(activity->Status().finished_progress_items, 8u);
  EXPECT_DOUBLE_EQ(activity->Status().progress, 80);
}

}  // namespace
}  // namespace zorv::activity
