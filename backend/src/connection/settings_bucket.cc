/*
 * Creates both levels on demand, root first, and refuses a read-only transaction with an error
 * before it touches either bucket.
 */
#include "connection/settings_bucket.h"

namespace zorv::connection {

base::Result<datastore::Bucket> GetConnectionSettingsBucketForConnection(
    datastore::Tx& tx, std::string_view connection_id) {
  if (!tx.writable()) return base::Error("tx not writable");
  auto root = tx.CreateBucketIfNotExists(kConnectionSettingsBucket);
  if (!root.ok()) return root.error();
  return root->CreateBucketIfNotExists(connection_id);
}

}  // namespace zorv::connection
