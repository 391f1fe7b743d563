/*
 * Joins a stream's stored settings with those of its connection. Get reports the stream's own
 * values plus the connection's realtime choice, Save trims and stores only the stream's part, and
 * MergedTransformationSettings works out the values in effect.
 */
#include "stream/stream_settings_service.h"

#include "base/ascii.h"

namespace zorv::stream {

base::Result<StreamSettings> StreamSettingsService::Get(const std::string& connection_id,
                                                        const std::string& stream) const {
  auto settings = storage_->Get(connection_id, stream);
  if (!settings.ok()) return base::Error::Wrap("failed to get stream settings", settings.error());
  auto connection = manager_.GetConnectionWithoutStatus(connection_id);
  if (!connection.ok()) return base::Error::Wrap("failed to get connection", connection.error());
  settings->realtime_mode_disabled = connection->stream_settings.realtime_mode_disabled;
  return settings;
}

base::Status StreamSettingsService::Save(const std::string& connection_id, const std::string& stream,
                                         StreamSettings settings) const {
  StreamMessageTransformationSettings& t = settings.message_transformation;
  t.command = std::string(base::TrimSpace(t.command));
  t.dir = std::string(base::TrimSpace(t.dir));
  // Get fills this field from the connection, so a client sending back what it read would
  // otherwise store the connection's choice with the stream.
  settings.realtime_mode_disabled.reset();
  return storage_->Save(connection_id, stream, settings);
}

base::Result<connection::MessageTransformationSettings> StreamSettingsService::MergedTransformationSettings(
    const std::string& connection_id, const std::string& stream) const {
  auto connection = manager_.GetConnectionWithoutStatus(connection_id);
  if (!connection.ok()) return base::Error::Wrap("failed to get the connection", connection.error());
  auto settings = storage_->Get(connection_id, stream);
  if (!settings.ok()) return base::Error::Wrap("failed to get the stream related settings", settings.error());
  connection::MessageTransformationSettings merged = connection->stream_settings.message_transformation;
  const StreamMessageTransformationSettings& own = settings->message_transformation;
  // The flag decides, not the value: an override with an empty command clears the connection's.
  // With connection command "a" and dir "/x", a stream holding command "b" and only
  // override_command set ends up with "b" and "/x".
  if (own.override_command) merged.command = own.command;
  if (own.override_dir) merged.dir = own.dir;
  if (own.override_transform_in_lists) merged.transform_in_lists = own.transform_in_lists;
  return merged;
}

}  // namespace zorv::stream
