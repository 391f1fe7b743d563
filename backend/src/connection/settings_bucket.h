// Per connection, a nested bucket of its own in which other features keep
// their data for that connection (view state, per-stream settings). It is
// deleted together with the connection.
#pragma once

#include <string_view>

#include "base/error.h"
#include "datastore/datastore.h"

namespace zorv::connection {

// The root bucket that holds one nested bucket per connection ID.
inline constexpr std::string_view kConnectionSettingsBucket = "connection_settings";

// Opens, creating when missing, the settings bucket of one connection. Must
// run inside a read-write transaction, also for reads: in a read-only
// transaction it fails even when the bucket exists.
base::Result<datastore::Bucket> GetConnectionSettingsBucketForConnection(
    datastore::Tx& tx, std::string_view connection_id);

}  // namespace zorv::connection
