/*
 * Keeps one settings record in the datastore under a fixed bucket and key, as a MessagePack map.
 * New has to run first: it creates the bucket that GetSettings and UpdateSettings only look up,
 * and puts a default record where none can be read. A read decodes the record afresh in a view
 * transaction and an update replaces it whole, so no copy is held in memory.
 */
#include "testingclient/settings_service.h"

#include <vector>

namespace zorv::testingclient {
namespace {

std::string Encode(const TestingClientSettings& settings) {
  const std::vector<uint8_t> bytes =
      nlohmann::json::to_msgpack(nlohmann::json{{"selected_collection_id", settings.selected_collection_id}});
  return std::string(bytes.begin(), bytes.end());
}

base::Result<TestingClientSettings> Decode(std::string_view bytes) {
  // Strict parsing refuses bytes left over after the value, and with exceptions off a bad input
  // comes back as a discarded value for the check below.
  auto value = nlohmann::json::from_msgpack(bytes.begin(), bytes.end(), true, false);
  if (value.is_discarded() || !value.is_object()) {
    return base::Error("cannot decode testing client settings: not a MessagePack map", base::ErrorKind::kDataLoss);
  }
  TestingClientSettings settings;
  const auto id = value.find("selected_collection_id");
  // A record without the ID, or with a null one, still decodes and leaves the ID empty; only
  // another type is an error.
  if (id != value.end() && !id->is_null()) {
    if (!id->is_string()) {
      return base::Error("cannot decode testing client settings: selected_collection_id is not a text",
                         base::ErrorKind::kDataLoss);
    }
    settings.selected_collection_id = id->get<std::string>();
  }
  return settings;
}

base::Error BucketMissing() {
  return base::Error("testing client settings bucket not found", base::ErrorKind::kNotFound);
}

}  // namespace

nlohmann::ordered_json SettingsToJson(const TestingClientSettings& settings) {
  return nlohmann::ordered_json{{"selected_collection_id", settings.selected_collection_id}};
}

base::Result<std::unique_ptr<SettingsService>> SettingsService::New(datastore::Datastore& db,
                                                                    const logging::Logger& log) {
  base::Status status = db.Update([](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.CreateBucketIfNotExists(kSettingsBucket);
    if (!bucket.ok()) return bucket.error();
    auto stored = bucket->Get(kSettingsKey);
    // Check and write share one transaction. A readable record is kept; an unreadable one is
    // overwritten with the default, so its content is lost.
    if (stored.has_value() && Decode(*stored).ok()) return base::Ok();
    return bucket->Put(kSettingsKey, Encode(TestingClientSettings{}));
  });
  if (!status.ok()) return status.error();
  return std::unique_ptr<SettingsService>(new SettingsService(db, log.With("component", "testingclient-settings")));
}

base::Result<TestingClientSettings> SettingsService::GetSettings() const {
  std::optional<base::Result<TestingClientSettings>> result;
  base::Status status = db_.View([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.GetBucket(kSettingsBucket);
    if (!bucket.has_value()) return BucketMissing();
    auto stored = bucket->Get(kSettingsKey);
    // A decode failure travels in result while the transaction still returns OK. An OK status
    // therefore means result was set, which the dereference below relies on.
    result = stored.has_value() ? Decode(*stored) : base::Result<TestingClientSettings>(TestingClientSettings{});
    return base::Ok();
  });
  if (!status.ok()) return status.error();
  return std::move(*result);
}

base::Status SettingsService::UpdateSettings(const TestingClientSettings* settings) {
  if (settings == nullptr) return base::Error("settings cannot be nil", base::ErrorKind::kInvalidArgument);
  return db_.Update([&](datastore::Tx& tx) -> base::Status {
    auto bucket = tx.GetBucket(kSettingsBucket);
    if (!bucket.has_value()) return BucketMissing();
    return bucket->Put(kSettingsKey, Encode(*settings));
  });
}

}  // namespace zorv::testingclient
