// The per-stream settings as the API and the message transformation see
// them: the stored record together with the connection's own settings.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/error.h"
#include "connection/active_connection_manager.h"
#include "connection/connection.h"
#include "stream/stream_settings.h"

namespace zorv::stream {

class StreamSettingsService {
 public:
  StreamSettingsService(std::shared_ptr<const StreamSettingsStorage> storage,
                        connection::ActiveConnectionManager& manager)
      : storage_(std::move(storage)), manager_(manager) {}

  // The stored record with realtime_mode_disabled set to the connection's
  // choice, whatever the record holds.
  base::Result<StreamSettings> Get(const std::string& connection_id, const std::string& stream) const;
  // Stores the record with command and folder trimmed of white space and
  // realtime_mode_disabled unset.
  base::Status Save(const std::string& connection_id, const std::string& stream, StreamSettings settings) const;

  // The connection's transformation settings with each value the stream
  // overrides replaced by the stream's, even an empty one.
  base::Result<connection::MessageTransformationSettings> MergedTransformationSettings(
      const std::string& connection_id, const std::string& stream) const;

 private:
  std::shared_ptr<const StreamSettingsStorage> storage_;
  connection::ActiveConnectionManager& manager_;
};

}  // namespace zorv::stream
