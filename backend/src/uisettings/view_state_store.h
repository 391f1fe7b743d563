// Keeps each connection's view state under "view_state" in that connection's
// settings bucket.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.h"
#include "datastore/datastore.h"
#include "logging/logger.h"
#include "uisettings/view_state.h"

namespace zorv::uisettings {

// Opens, creating when missing, one connection's settings bucket inside a
// read-write transaction.
using GetConnectionSettingsBucketForConnection =
    std::function<base::Result<datastore::Bucket>(datastore::Tx&, std::string_view)>;

class ViewStateStorageService {
 public:
  ViewStateStorageService(datastore::Datastore& ds,
                          GetConnectionSettingsBucketForConnection settings_bucket,
                          logging::Logger log)
      : ds_(ds), settings_bucket_(std::move(settings_bucket)), log_(std::move(log)) {}

  // The stored state with connection_id set to the given ID. Errors: kind
  // kNotFound when nothing is stored, kDataLoss when the record cannot be
  // decoded, kInvalidArgument for a malformed ID; anything else is a
  // database failure.
  base::Result<ConnectionViewState> GetViewState(std::string_view connection_id);
  // Replaces the stored state; connection_id is stored empty.
  base::Status SetViewState(std::string_view connection_id, const ConnectionViewState& state);

 private:
  datastore::Datastore& ds_;
  GetConnectionSettingsBucketForConnection settings_bucket_;
  logging::Logger log_;
};

}  // namespace zorv::uisettings
