// The record of one manifest run, as the run storage keeps it and the
// journal rewrites it while the run goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorv::testingclient {

// Unset times are none (stored as the zero time of the record format).
using OptionalTime = std::optional<std::chrono::system_clock::time_point>;

struct TemplateExecDurations {
  std::chrono::nanoseconds subject{0};
  std::chrono::nanoseconds data{0};
  std::chrono::nanoseconds headers{0};
  bool operator==(const TemplateExecDurations&) const = default;
};

struct PublishDetails {
  int64_t messages_to_publish = 0;
  int64_t messages_published = 0;
  std::chrono::nanoseconds flush_duration_after_all_msgs{0};
  int64_t total_bytes_published = 0;
  int64_t min_msg_size = 0;  // 0 before the first message
  int64_t max_msg_size = 0;
  std::optional<std::vector<int64_t>> msgs_per_second;  // none before the first entry
  TemplateExecDurations template_exec_durations;
  bool operator==(const PublishDetails&) const = default;
};

// UUIDs are 36-character lower-case texts; the empty text is the zero UUID.
struct Run {
  std::string id;
  std::string collection_id;
  std::string relative_path;
  std::string connection_id;
  bool unsaved = false;
  std::string tab_id;  // never set
  OptionalTime started;
  std::string run_dir;
  OptionalTime setup_phase_start;
  std::chrono::nanoseconds setup_phase_duration{0};
  OptionalTime setup_phase_end;
  std::string setup_phase_error;  // never set
  OptionalTime run_phase_start;
  std::chrono::nanoseconds run_phase_duration{0};
  OptionalTime run_phase_end;
  std::string run_phase_error;
  std::optional<PublishDetails> publish_details;
  bool operator==(const Run&) const = default;
};

}  // namespace zorv::testingclient
