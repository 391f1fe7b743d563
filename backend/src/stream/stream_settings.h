// Per-stream settings: a stream's own message transformation command,
// folder and in-list choice, each used instead of the connection's only when
// its override flag is set. Stored per connection in the connection's
// settings bucket, one JSON record per stream name.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "datastore/datastore.h"
#include "logging/logger.h"

namespace zorv::stream {

inline constexpr const char* kStreamSettingsBucket = "stream_settings";

struct StreamMessageTransformationSettings {
  std::string dir;
  std::string command;
  bool transform_in_lists = false;
  bool override_command = false;
  bool override_dir = false;
  bool override_transform_in_lists = false;
};

struct StreamSettings {
  // Never stored by this backend; answers carry the connection's choice.
  std::optional<bool> realtime_mode_disabled;
  StreamMessageTransformationSettings message_transformation;
};

// The stored JSON and the API's StreamSettingsDTO share one form:
// realtime_mode_disabled (null when unset), then message_transformation_settings
// with dir and command (left out when empty), transform_in_lists (stored only
// when true, always in the API form) and the three override flags.
enum class SettingsForm { kStored, kApi };
nlohmann::ordered_json StreamSettingsToJson(const StreamSettings& settings, SettingsForm form);
// Unknown keys are ignored, missing ones read as empty. Fails on a value of
// the wrong type ("cannot decode message_transformation_settings.dir: ...").
base::Result<StreamSettings> StreamSettingsFromJson(const nlohmann::ordered_json& json);

class StreamSettingsStorage {
 public:
  StreamSettingsStorage(datastore::Datastore& ds, logging::Logger log) : ds_(ds), log_(std::move(log)) {}

  // The empty record when nothing (or something undecodable) is stored.
  base::Result<StreamSettings> Get(const std::string& connection_id, const std::string& stream) const;
  base::Status Save(const std::string& connection_id, const std::string& stream,
                    const StreamSettings& settings) const;

 private:
  datastore::Datastore& ds_;
  logging::Logger log_;
};

}  // namespace zorv::stream
