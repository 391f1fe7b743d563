/*
 * Checks the short text form of run durations and the JSON that RunToDTO makes of a Run. The JSON
 * tests build a Run by hand, convert it and compare the list of keys in order, so a key that
 * appears, goes missing or moves fails them. Durations inside the JSON are expected in the same
 * text form that the first test checks on its own.
 */
#include "testingclient/dto.h"

#include <gtest/gtest.h>

namespace zorv::testingclient {
namespace {

using std::chrono::nanoseconds;

TEST(RunDurationTextTest, Forms) {
  // The unit follows the size of the value: 123500 ms reads 2m3.5s, while 150 ms is below a second
  // and stays in milliseconds. Zero gives an empty text, not 0s.
  const std::pair<nanoseconds, const char*> cases[] = {
      {nanoseconds(0), ""},
      {std::chrono::hours(1), "1h0m0s"},
      {std::chrono::minutes(90), "1h30m0s"},
      {std::chrono::milliseconds(123500), "2m3.5s"},
      {std::chrono::seconds(45), "45s"},
      {std::chrono::milliseconds(1250), "1.25s"},
      {std::chrono::milliseconds(150), "150ms"},
      {std::chrono::microseconds(1500), "1.5ms"},
      {std::chrono::microseconds(250), "250µs"},
      {nanoseconds(800), "800ns"},
      {-std::chrono::seconds(2), "-2s"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(RunDurationText(d), text) << d.count();
}

TEST(RunToDTOTest, NotStartedRunLeavesOutPhasesAndTabID) {
  testingclient::Run run;
  run.id = "a0000000-0000-4000-8000-000000000001";
  run.started = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  const auto dto = RunToDTO(run);
  std::vector<std::string> keys;
  for (const auto& [key, value] : dto.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "collection_id", "relative_path", "connection_id", "unsaved", "started"}));
  EXPECT_EQ(dto["collection_id"], "");
}

TEST(RunToDTOTest, PublishDetailsKeysAndOmissions) {
  testingclient::Run run;
  PublishDetails d;
  d.messages_to_publish = 3;
  d.template_exec_durations.data = std::chrono::microseconds(250);
  run.publish_details = d;
  run.run_phase_error = "failed to publish: x";
  run.run_phase_duration = std::chrono::milliseconds(1500);
  const auto dto = RunToDTO(run);
  EXPECT_EQ(dto["run_phase_duration"], "1.5s");
  EXPECT_EQ(dto["run_phase_error"], "failed to publish: x");
  const auto& details = dto["publish_details"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : details.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"messages_to_publish", "messages_published", "total_bytes_published",
                                      "min_msg_size", "max_msg_size", "msgs_per_second", "template_exec_durations"}));
  // A rate that was never set keeps its key with null, whereas the unset template durations are
  // left out of their object.
  EXPECT_TRUE(details["msgs_per_second"].is_null());
  EXPECT_EQ(details["template_exec_durations"].dump(), R"({"data":"250µs"})");
}

}  // namespace
}  // namespace zorv::testingclient
