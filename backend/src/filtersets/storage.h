// Filter sets in the database: the root bucket "filter_sets" holds "global"
// and "connections"; each connection's bucket holds its sets and a
// "streams" bucket with one bucket per stream name. Keys are IDs, values
// the sets' JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "datastore/datastore.h"
#include "filtersets/filter_set.h"
#include "logging/logger.h"

namespace zorv::filtersets {

class FilterSetStorage {
 public:
  FilterSetStorage(datastore::Datastore& db, logging::Logger log) : db_(db), log_(std::move(log)) {}

  // Global sets, then the connection's (when connection_id is set), then
  // the stream's (when both are set). Creates the buckets on the way.
  base::Result<std::vector<FilterSet>> GetFilterSets(const std::string& connection_id, const std::string& stream_name);
  // Global sets, then per connection its own sets and those of each stream.
  base::Result<std::vector<FilterSet>> GetAllFilterSets();
  // Checks and stores a new set; keeps created_at when set.
  base::Status SaveFilterSet(FilterSet& set);
  // Checks and stores a changed set, moving it when its place changed.
  base::Status UpdateFilterSet(FilterSet& set);
  base::Status DeleteFilterSet(const std::string& id, const std::string& scope, const std::string& connection_id,
                               const std::string& stream_name);
  // Removes the connection's bucket with its streams' sets; creates nothing.
  base::Status DeleteConnectionFilterSets(const std::string& connection_id);
  // The same inside a transaction of the caller's: the deletion of the
  // connection's record.
  static base::Status DeleteConnectionFilterSetsIn(datastore::Tx& tx, std::string_view connection_id);

 private:
  void Collect(const datastore::Bucket& bucket, std::vector<FilterSet>& out) const;

  datastore::Datastore& db_;
  logging::Logger log_;
};

}  // namespace zorv::filtersets
