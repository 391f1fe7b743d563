// The state of one activity as subscribers see it and the update messages
// that carry those states; their JSON forms are in activity/dto.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorv::activity {

// The manager never interprets the type; these are the ones the features use.
using ActivityType = std::string;
inline constexpr char kStreamBackup[] = "STREAM_BACKUP";
inline constexpr char kObjectStorePutObjects[] = "OBJECT_STORE_PUT_OBJECTS";
inline constexpr char kObjectStoreGetObjects[] = "OBJECT_STORE_GET_OBJECTS";
inline constexpr char kKvWatch[] = "KV_WATCH";
inline constexpr char kServerStatsWatch[] = "SERVER_STATS_WATCH";

// Empty while the activity runs.
using ActivityResult = std::string;
inline constexpr char kResultSuccess[] = "SUCCESS";
inline constexpr char kResultFail[] = "FAIL";
inline constexpr char kResultAbort[] = "ABORT";

using Time = std::chrono::system_clock::time_point;

struct ActivityStatus {
  std::string id;
  ActivityType type;
  // Empty: the activity is shown to every subscriber.
  std::string connection_id;
  std::string title;
  std::string subtitle;
  Time started_at;
  std::optional<Time> stopped_at;
  ActivityResult result;
  std::string success_toast_message;
  std::string failed_short_message;
  std::string failed_long_message;
  bool has_progress = false;
  uint64_t total_progress_items = 0;
  uint64_t finished_progress_items = 0;
  double progress = 0;  // percentage
  std::optional<std::map<std::string, std::string>> headers;
  std::string tab_id;
  // Carried for the web UI; the backend never consults it.
  bool stop_on_tab_close = false;
};

enum class UpdateType { kFull, kDiff };

struct Update {
  UpdateType type = UpdateType::kDiff;
  std::vector<ActivityStatus> activities;
};

// "FULL" or "DIFF".
const char* UpdateTypeName(UpdateType type);

// Progress as sent: rounded to two decimals with halves away from zero, and 0
// for an activity without progress.
double RoundedProgress(const ActivityStatus& status);

}  // namespace zorv::activity
