/*
 * Turns a stream's settings into JSON and back, and keeps that JSON in the datastore under the
 * connection's bucket. Save writes the stored form in a write transaction, creating the stream
 * settings bucket if needed; Get walks down to the same record in a read transaction and decodes
 * it. A missing or undecodable record becomes default settings, whose override flags are all off,
 * so only a failed database read reaches the caller of Get as an error.
 */
#include "stream/stream_settings.h"

#include "connection/settings_bucket.h"
#include "httputil/json_decode.h"
#include "httputil/respond.h"

namespace zorv::stream {
namespace {

using OJson = nlohmann::ordered_json;

constexpr const char* kTransformationKey = "message_transformation_settings";

// Creates the nested stream bucket on first use, so it needs a write transaction; Get looks the
// buckets up itself instead.
base::Result<datastore::Bucket> OpenBucket(datastore::Tx& tx, const std::string& connection_id) {
  auto connection_bucket = connection::GetConnectionSettingsBucketForConnection(tx, connection_id);
  if (!connection_bucket.ok()) return base::Error::Wrap("failed to get connection settings bucket", connection_bucket.error());
  auto bucket = connection_bucket->CreateBucketIfNotExists(kStreamSettingsBucket);
  if (!bucket.ok()) return base::Error::Wrap("failed to get stream settings bucket", bucket.error());
  return bucket;
}

}  // namespace

OJson StreamSettingsToJson(const StreamSettings& settings, SettingsForm form) {
  const StreamMessageTransformationSettings& t = settings.message_transformation;
  OJson transformation = OJson::object();
  if (!t.dir.empty()) transformation["dir"] = t.dir;
  if (!t.command.empty()) transformation["command"] = t.command;
  // With transform_in_lists false the stored record has no such key and decoding gives false
  // again, while the API form spells out false.
  if (t.transform_in_lists || form == SettingsForm::kApi) transformation["transform_in_lists"] = t.transform_in_lists;
  transformation["override_command"] = t.override_command;
  transformation["override_dir"] = t.override_dir;
  transformation["override_transform_in_lists"] = t.override_transform_in_lists;
  OJson out;
  // Both branches are made OJson because a bool and a null have no common type; an unset value is
  // written as null, not left out.
  out["realtime_mode_disabled"] =
      settings.realtime_mode_disabled ? OJson(*settings.realtime_mode_disabled) : OJson(nullptr);
  out[kTransformationKey] = transformation;
  return out;
}

base::Result<StreamSettings> StreamSettingsFromJson(const OJson& json) {
  httputil::JsonDecoder decoder;
  StreamSettings settings;
  if (decoder.IsObject(json, "body")) {
    decoder.OptionalBool(json, "realtime_mode_disabled", "", settings.realtime_mode_disabled);
    if (const OJson* t = decoder.Object(json, kTransformationKey, "")) {
      StreamMessageTransformationSettings& out = settings.message_transformation;
      decoder.String(*t, "dir", kTransformationKey, out.dir);
      decoder.FreeText(*t, "command", kTransformationKey, out.command);
      decoder.Bool(*t, "transform_in_lists", kTransformationKey, out.transform_in_lists);
      decoder.Bool(*t, "override_command", kTransformationKey, out.override_command);
      decoder.Bool(*t, "override_dir", kTransformationKey, out.override_dir);
      decoder.Bool(*t, "override_transform_in_lists", kTransformationKey, out.override_transform_in_lists);
    }
  }
  // One check after all the reads is enough to keep partly filled settings from being returned.
  if (!decoder.status().ok()) return decoder.status().error();
  return settings;
}

base::Result<StreamSettings> StreamSettingsStorage::Get(const std::string& connection_id,
                                                        const std::string& stream) const {
  std::optional<std::string> stored;
  // Reading must not take the database's write lock: message pages read these settings on every request.
  base::Status failed = ds_.View([&](datastore::Tx& tx) -> base::Status {
    // Each level is looked up only if the one above exists. A missing bucket leaves stored empty,
    // which gives defaults rather than an error.
    std::optional<datastore::Bucket> bucket = tx.GetBucket(connection::kConnectionSettingsBucket);
    if (bucket) bucket = bucket->NestedBucket(connection_id);
    if (bucket) bucket = bucket->NestedBucket(kStreamSettingsBucket);
    if (bucket) stored = bucket->Get(stream);
    return base::Ok();
  });
  if (!failed.ok()) return failed.error();
  if (!stored) return StreamSettings{};
  // The false argument turns parse exceptions off: malformed text gives a discarded value, which
  // then shares the error path of a record with wrong types.
  auto json = OJson::parse(*stored, nullptr, false);
  auto settings = json.is_discarded() ? base::Result<StreamSettings>(base::Error("invalid JSON"))
                                      : StreamSettingsFromJson(json);
  if (!settings.ok()) {
    log_.Error("failed to unmarshal stream settings! Returning default settings to keep the app resilient!",
               {logging::Err(settings.error())});
    return StreamSettings{};
  }
  return settings;
}

base::Status StreamSettingsStorage::Save(const std::string& connection_id, const std::string& stream,
                                         const StreamSettings& settings) const {
  // Built before the transaction, so the write lock is not held for it. The record is complete:
  // nothing is merged from the one stored before.
  const std::string value = httputil::ToJsonText(StreamSettingsToJson(settings, SettingsForm::kStored), false);
  base::Status failed = ds_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = OpenBucket(tx, connection_id);
    if (!bucket.ok()) return bucket.error();
    if (base::Status put = bucket->Put(stream, value); !put.ok()) {
      log_.Error("failed to save stream settings",
                 {{"streamName", stream}, {"connectionID", connection_id}, logging::Err(put.error())});
      return base::Error::Wrap("failed to save stream settings", put.error());
    }
    return base::Ok();
  });
  return failed;
}

}  // namespace zorv::stream
