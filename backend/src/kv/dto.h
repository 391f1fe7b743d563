// The JSON forms of the key-value feature: camel case in statistics, key
// lists, entries and watch records; snake case in the bodies it reads.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "kv/service.h"
#include "kv/watch_store.h"

namespace zorv::kv {

OrderedJson KVBucketStatsToDTO(const KVBucketStats& stats);
OrderedJson BucketKeysToDTO(const KeysResult& keys);
OrderedJson KeyValueEntryToKeyValueEntryDTO(const KVValueEntryWithType& entry);
OrderedJson KeyValueEntriesResultToDTO(const std::map<std::string, KVValueEntryWithType>& entries);
OrderedJson WatchUpdateEntryToWatchUpdateEntryWithoutValueDTO(const WatchUpdateEntry& entry);
OrderedJson WatchUpdateEntryToWatchUpdateEntryDTO(const WatchUpdateEntry& entry);
// {"status": "stopped", "reason"} or {"status": "resumed"}: a watch socket's
// frame besides its arrays of changes.
OrderedJson WatchStateToDTO(const WatchState& state);

struct CreateBucketKeyDTO {
  std::string key;
  std::string value;
};

struct UpdateBucketKeyDTO {
  std::string key;  // not used: the key comes from the path
  std::string value;
  bool ensure_revision = false;
  uint64_t revision = 0;
};

base::Result<CreateBucketKeyDTO> DecodeCreateBucketKeyDTO(const OrderedJson& body);
base::Result<UpdateBucketKeyDTO> DecodeUpdateBucketKeyDTO(const OrderedJson& body);

}  // namespace zorv::kv
