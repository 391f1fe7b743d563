// Global and per-connection UI settings: opaque texts under a fixed set of
// keys. Global ones live in one bucket at the database root, per-connection
// ones in a root bucket per connection ("ui-settings.connection.<id>").
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "datastore/datastore.h"
#include "logging/logger.h"

namespace zorv::uisettings {

class StorageService {
 public:
  StorageService(datastore::Datastore& storage, logging::Logger log)
      : storage_(storage), log_(std::move(log)) {}

  // Creates the global bucket unless it exists.
  base::Status Init();

  // A stored value (also an empty one), else the key's default, else
  // "key not found".
  base::Result<std::string> GetGlobalSetting(std::string_view key);
  base::Status SetGlobalSetting(std::string_view key, std::string_view value);
  base::Result<std::string> GetConnectionSetting(std::string_view connection_id,
                                                 std::string_view key);
  base::Status SetConnectionSetting(std::string_view connection_id, std::string_view key,
                                    std::string_view value);

 private:
  base::Status CheckGlobalKey(std::string_view key) const;
  base::Status CheckConnectionKey(std::string_view key, bool log_invalid) const;

  datastore::Datastore& storage_;
  logging::Logger log_;
};

}  // namespace zorv::uisettings
