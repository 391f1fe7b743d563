/*
 * Turns a run record into the JSON sent to clients. RunToDTO writes the keys in a fixed order,
 * which ordered_json keeps, and the small Put helpers drop a key whose value is unset or zero.
 * Publish details are nested only when the run has them.
 */
#include "testingclient/dto.h"

#include "base/duration_text.h"
#include "base/rfc3339.h"

namespace zorv::testingclient {
namespace {

using Json = nlohmann::ordered_json;

void PutTime(Json& out, const char* key, const OptionalTime& time) {
  if (time) out[key] = base::FormatRfc3339(*time);
}

// Zero is tested here so that the empty text RunDurationText gives for it is not written. 1500000
// ns is written as 1.5ms.
void PutDuration(Json& out, const char* key, std::chrono::nanoseconds d) {
  if (d.count() != 0) out[key] = RunDurationText(d);
}

Json PublishDetailsToDTO(const PublishDetails& d) {
  Json out;
  out["messages_to_publish"] = d.messages_to_publish;
  out["messages_published"] = d.messages_published;
  PutDuration(out, "flush_duration_after_all_msgs", d.flush_duration_after_all_msgs);
  out["total_bytes_published"] = d.total_bytes_published;
  out["min_msg_size"] = d.min_msg_size;
  out["max_msg_size"] = d.max_msg_size;
  // Unlike the durations, an unknown rate keeps its key and is null.
  out["msgs_per_second"] = d.msgs_per_second ? Json(*d.msgs_per_second) : Json(nullptr);
  // Made an object explicitly: if all three durations are zero it is sent as {}, where a default
  // Json would be null.
  Json durations = Json::object();
  PutDuration(durations, "subject", d.template_exec_durations.subject);
  PutDuration(durations, "data", d.template_exec_durations.data);
  PutDuration(durations, "headers", d.template_exec_durations.headers);
  out["template_exec_durations"] = std::move(durations);
  return out;
}

}  // namespace

std::string RunDurationText(std::chrono::nanoseconds duration) {
  if (duration.count() == 0) return "";
  return base::DurationText(duration);
}

nlohmann::ordered_json RunToDTO(const Run& run) {
  Json out;
  out["id"] = run.id;
  out["collection_id"] = run.collection_id;
  out["relative_path"] = run.relative_path;
  out["connection_id"] = run.connection_id;
  out["unsaved"] = run.unsaved;
  if (!run.tab_id.empty()) out["tab_id"] = run.tab_id;
  // This key is always sent; a run that has not started gets the year 1 placeholder, so clients
  // must not take it for a real time.
  out["started"] = run.started ? base::FormatRfc3339(*run.started) : "0001-01-01T00:00:00Z";
  PutTime(out, "setup_phase_start", run.setup_phase_start);
  PutDuration(out, "setup_phase_duration", run.setup_phase_duration);
  PutTime(out, "setup_phase_end", run.setup_phase_end);
  PutTime(out, "run_phase_start", run.run_phase_start);
  PutDuration(out, "run_phase_duration", run.run_phase_duration);
  PutTime(out, "run_phase_end", run.run_phase_end);
  if (!run.run_phase_error.empty()) out["run_phase_error"] = run.run_phase_error;
  if (run.publish_details) out["publish_details"] = PublishDetailsToDTO(*run.publish_details);
  return out;
}

}  // namespace zorv::testingclient
