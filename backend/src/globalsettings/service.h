// Reads and writes the one global settings record. The service keeps no
// copy: every read goes to the database, so any number of services over the
// same database see the same record.
#pragma once

#include <optional>

#include "base/error.h"
#include "datastore/datastore.h"
#include "globalsettings/settings.h"
#include "logging/logger.h"

namespace zorv::globalsettings {

inline constexpr const char* kBucketName = "global_settings";
inline constexpr const char* kRecordKey = "global_settings";

class Service {
 public:
  // Makes the service and writes the default record when none exists.
  static base::Result<Service> New(datastore::Datastore& ds, const logging::Logger& log);
  // Makes the service without touching the database: for readers built
  // before the global settings feature has written the default record.
  static Service Reader(datastore::Datastore& ds, const logging::Logger& log);

  // The stored record, an empty windows_shell read as "cmd"; nullopt when the
  // bucket holds no record (New prevents that).
  base::Result<std::optional<GlobalSettings>> Get() const;
  // Replaces the stored record; the values are not checked.
  base::Status Save(const GlobalSettings& settings) const;

 private:
  Service(datastore::Datastore& ds, logging::Logger log) : ds_(&ds), log_(std::move(log)) {}
  base::Status Init() const;

  datastore::Datastore* ds_;
  logging::Logger log_;
};

}  // namespace zorv::globalsettings
