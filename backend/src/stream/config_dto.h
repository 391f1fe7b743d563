// The configuration view the stream form edits (StreamConfigDTO) and its
// conversions from and to the server's own stream configuration JSON
// ($JS.API form, schema io.nats.jetstream.api.v1.stream_configuration).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace zorv::stream {

struct SubjectTransformView {
  std::string src;
  std::string dest;
};

struct ExternalStreamView {
  std::string api;
  std::string deliver;
};

struct StreamSourceView {
  std::string name;
  uint64_t opt_start_seq = 0;
  std::optional<std::string> opt_start_time;  // RFC 3339, as given
  std::string filter_subject;
  std::vector<SubjectTransformView> subject_transforms;
  std::optional<ExternalStreamView> external;
};

struct PlacementView {
  std::string cluster;
  std::vector<std::string> tags;
};

struct RePublishView {
  std::string src;
  std::string dest;
  bool headers_only = false;
};

struct ConsumerLimitsView {
  std::optional<int64_t> inactive_threshold;  // nanoseconds
  std::optional<int64_t> max_ack_pending;
};

// Durations are nanoseconds; -1 limits are unlimited.
struct StreamConfigView {
  std::string name;
  std::string description;
  std::vector<std::string> subjects;
  std::string retention;
  int64_t max_consumers = 0;
  int64_t max_msgs_per_subject = 0;
  int64_t max_msgs = 0;
  int64_t max_bytes = 0;
  int64_t max_age = 0;
  int32_t max_msg_size = 0;
  std::string storage;
  std::string discard;
  int64_t num_replicas = 0;
  bool no_ack = false;
  std::string template_owner;
  int64_t duplicate_window = 0;
  std::optional<PlacementView> placement;
  std::optional<StreamSourceView> mirror;
  std::vector<std::optional<StreamSourceView>> sources;  // a null entry stays null
  std::optional<RePublishView> republish;
  bool sealed = false;
  bool deny_delete = false;
  bool deny_purge = false;
  bool allow_rollup_hdrs = false;
  bool allow_direct = false;
  bool mirror_direct = false;
  std::optional<bool> discard_new_per_subject;
  std::optional<bool> allow_msg_ttl;
  std::string compression;  // "s2" or "" ("none" on input)
  uint64_t first_seq = 0;
  std::optional<SubjectTransformView> subject_transform;
  ConsumerLimitsView consumer_limits;
  std::map<std::string, std::string> metadata;
  std::optional<int64_t> subject_delete_marker_ttl;
  bool allow_msg_counter = false;
  bool allow_msg_schedules = false;
  bool allow_atomic_publish = false;
  std::string persist_mode;  // "async" or "" (the default mode)
};

// Reads a request body's view. Wrong types and numbers out of their field's
// range fail with "cannot decode <path>: expected <type>, got <type>"; a
// persist_mode other than "default", "" or "async" fails too.
base::Result<StreamConfigView> DecodeStreamConfigView(const nlohmann::ordered_json& body, const std::string& path = "");

// The view as JSON, keys in the view's order, empty values omitted.
nlohmann::ordered_json StreamConfigViewToJSON(const StreamConfigView& view);

// StreamConfigToDTO: the server's configuration as the view.
StreamConfigView StreamConfigToView(const nlohmann::json& config);

// StreamConfigDTOToAPIConfig: the view as the server's configuration. Keys
// of newer servers are written only when set, so older servers see no key
// they do not know unless the user asked for it.
nlohmann::json StreamConfigViewToAPIConfig(const StreamConfigView& view);

// Every key StreamConfigViewToAPIConfig governs; any other key of a stored
// configuration is one this code does not know and is kept on update.
const std::vector<std::string>& GovernedConfigKeys();

// The server's configuration with its keys in the order the server writes
// them (parsing sorted them); keys this code does not know follow at the end.
nlohmann::ordered_json ConfigInServerOrder(const nlohmann::json& config);

// TransformFormDataDTO: the stream form's normalisation (split comma lists,
// 0 limits to -1, compression "none" to "").
StreamConfigView TransformFormData(StreamConfigView view);

// convertStreamDTOToAPIConfig.
inline nlohmann::json FormToAPIConfig(const StreamConfigView& view) {
  return StreamConfigViewToAPIConfig(TransformFormData(view));
}

}  // namespace zorv::stream
