/*
 * Builds the messages for the web UI from copied states, without touching the manager or its
 * locks. ordered_json keeps insertion order, so the order of the assignments is the order of the
 * keys in the output.
 */
#include "activity/dto.h"

#include "base/rfc3339.h"

namespace zorv::activity {

nlohmann::ordered_json ActivityStatusToDTO(const ActivityStatus& status) {
  nlohmann::ordered_json dto;
  // Leaves the key out when the text is empty; id, type and title bypass this and are present even
  // when empty.
  auto put_text = [&dto](const char* key, const std::string& value) {
    if (!value.empty()) dto[key] = value;
  };
  dto["id"] = status.id;
  dto["type"] = status.type;
  put_text("tab_id", status.tab_id);
  if (status.stop_on_tab_close) dto["stop_on_tab_close"] = true;
  put_text("connection_id", status.connection_id);
  dto["title"] = status.title;
  put_text("subtitle", status.subtitle);
  put_text("result", status.result);
  put_text("failed_short_message", status.failed_short_message);
  put_text("failed_long_message", status.failed_long_message);
  put_text("success_toast_message", status.success_toast_message);
  dto["started_at"] = base::FormatRfc3339(status.started_at);
  if (status.stopped_at) dto["stopped_at"] = base::FormatRfc3339(*status.stopped_at);
  dto["has_progress"] = status.has_progress;
  // 33.336 is sent as 33.34.
  dto["progress"] = RoundedProgress(status);
  if (status.headers) {
    nlohmann::ordered_json headers = nlohmann::ordered_json::object();
    for (const auto& [name, value] : *status.headers) headers[name] = value;  // sorted by name
    dto["headers"] = std::move(headers);
  } else {
    // Headers that were never set become null, while a set but empty map becomes {}.
    dto["headers"] = nullptr;
  }
  return dto;
}

nlohmann::ordered_json UpdateToDTO(const Update& update) {
  // Starts as an explicit array because a default json value would serialise as null when there
  // are no activities.
  nlohmann::ordered_json activities = nlohmann::ordered_json::array();
  for (const auto& status : update.activities) activities.push_back(ActivityStatusToDTO(status));
  nlohmann::ordered_json dto;
  dto["type"] = UpdateTypeName(update.type);
  dto["activities"] = std::move(activities);
  return dto;
}

}  // namespace zorv::activity
