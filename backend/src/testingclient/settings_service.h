// The testing client's settings: the selected collection, stored in the
// database as MessagePack.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"
#include "datastore/datastore.h"
#include "logging/logger.h"

namespace zorv::testingclient {

inline constexpr std::string_view kSettingsBucket = "testingclient_settings";
inline constexpr std::string_view kSettingsKey = "settings";

struct TestingClientSettings {
  std::string selected_collection_id;  // not checked against the stored collections
};

nlohmann::ordered_json SettingsToJson(const TestingClientSettings& settings);

class SettingsService {
 public:
  // Creates the bucket and stores the default record when none is stored or
  // the stored one cannot be decoded.
  static base::Result<std::unique_ptr<SettingsService>> New(datastore::Datastore& db, const logging::Logger& log);

  base::Result<TestingClientSettings> GetSettings() const;
  base::Status UpdateSettings(const TestingClientSettings* settings);

 private:
  SettingsService(datastore::Datastore& db, logging::Logger log) : db_(db), log_(std::move(log)) {}

  datastore::Datastore& db_;
  logging::Logger log_;
};

}  // namespace zorv::testingclient
