/*
 * Keeps filter sets as JSON in nested buckets whose path follows from a set's scope, connection ID
 * and stream name. ScopeBucket works out that path and creates what is missing, so even the
 * listings run in a writing transaction. Because the place depends on the set's own fields, a
 * change of scope has to move the record, and a deletion needs the stored fields besides the ID.
 * Removing a connection only looks buckets up and then drops its whole subtree.
 */
#include "filtersets/storage.h"

#include <optional>

#include "filtersets/dto.h"

namespace zorv::filtersets {
namespace {

using datastore::Bucket;
using datastore::Tx;

// These four names are part of the stored layout: with one changed, the code would look in a new
// bucket and no longer find the sets already stored.
constexpr char kRoot[] = "filter_sets";
constexpr char kGlobal[] = "global";
constexpr char kConnections[] = "connections";
constexpr char kStreams[] = "streams";

// Hands a failed parent through unchanged, so calls can be nested and the error checked once at
// the end.
base::Result<Bucket> Child(base::Result<Bucket> parent, const std::string& name) {
  if (!parent.ok()) return parent;
  return parent->CreateBucketIfNotExists(name);
}

// Leads to filter_sets/connections/<connection_id>, which holds the connection's own sets next to
// the bucket of its streams.
base::Result<Bucket> ConnectionBucket(Tx& tx, const std::string& connection_id) {
  return Child(Child(tx.CreateBucketIfNotExists(kRoot), kConnections), connection_id);
}

// For "c1" and "orders" this is filter_sets/connections/c1/streams/orders, with each missing level
// created.
base::Result<Bucket> StreamBucket(Tx& tx, const std::string& connection_id, const std::string& stream_name) {
  return Child(Child(ConnectionBucket(tx, connection_id), kStreams), stream_name);
}

// The bucket of a scope, created when missing.
base::Result<Bucket> ScopeBucket(Tx& tx, const std::string& scope, const std::string& connection_id,
                                 const std::string& stream_name) {
  if (scope == kScopeGlobal) return Child(tx.CreateBucketIfNotExists(kRoot), kGlobal);
  if (scope == kScopeConnection) {
    // Tested before the first bucket is created, so a call without an ID leaves the database as it
    // was.
    if (connection_id.empty()) return base::Error("connectionID required for connection scope");
    return ConnectionBucket(tx, connection_id);
  }
  if (scope == kScopeStream) {
    if (connection_id.empty() || stream_name.empty()) {
      return base::Error("connectionID and streamName required for stream scope");
    }
    return StreamBucket(tx, connection_id, stream_name);
  }
  return base::Error("invalid filter set scope: " + scope);
}

// The key is the set's ID, by which updates and deletions find the record again.
base::Status Store(Bucket& bucket, const FilterSet& set) { return bucket.Put(set.id, EncodeFilterSet(set)); }

}  // namespace

// Appends to out, so the order in which callers visit the buckets is the order of the resulting
// list.
void FilterSetStorage::Collect(const Bucket& bucket, std::vector<FilterSet>& out) const {
  bucket.ForEach([&](std::string_view key, std::string_view value) {
    std::optional<FilterSet> set = DecodeStoredFilterSet(value);
    if (!set) {
      log_.Error("failed to unmarshal filter set, skipping", {{"key", std::string(key)}});
      // Leaves only this callback: one unreadable record is logged and skipped, and the listing
      // still succeeds.
      return;
    }
    out.push_back(std::move(*set));
  });
}

base::Result<std::vector<FilterSet>> FilterSetStorage::GetFilterSets(const std::string& connection_id,
                                                                     const std::string& stream_name) {
  std::vector<FilterSet> sets;
  // Update and not View, because ScopeBucket, ConnectionBucket and StreamBucket create missing
  // buckets even for a listing.
  base::Status done = db_.Update([&](Tx& tx) -> base::Status {
    auto global = ScopeBucket(tx, kScopeGlobal, "", "");
    if (!global.ok()) return global.error();
    Collect(*global, sets);
    // An empty ID ends the walk early without an error: "c1" with no stream name gives the global
    // sets, then those of c1.
    if (connection_id.empty()) return base::Ok();
    auto connection = ConnectionBucket(tx, connection_id);
    if (!connection.ok()) return connection.error();
    Collect(*connection, sets);
    if (stream_name.empty()) return base::Ok();
    auto stream = StreamBucket(tx, connection_id, stream_name);
    if (!stream.ok()) return stream.error();
    Collect(*stream, sets);
    return base::Ok();
  });
  if (!done.ok()) return done.error();
  return sets;
}

base::Result<std::vector<FilterSet>> FilterSetStorage::GetAllFilterSets() {
  std::vector<FilterSet> sets;
  base::Status done = db_.Update([&](Tx& tx) -> base::Status {
    auto root = tx.CreateBucketIfNotExists(kRoot);
    if (!root.ok()) return root.error();
    auto global = root->CreateBucketIfNotExists(kGlobal);
    if (!global.ok()) return global.error();
    Collect(*global, sets);
    // Looked up without creating it: when no connection has a bucket yet, the global sets are the
    // whole result.
    std::optional<Bucket> connections = root->NestedBucket(kConnections);
    if (!connections) return base::Ok();
    for (const std::string& id : connections->NestedBucketNames()) {
      // The name was read from the same parent in the same transaction, so the bucket is there and
      // is used without a test.
      std::optional<Bucket> connection = connections->NestedBucket(id);
      Collect(*connection, sets);
      std::optional<Bucket> streams = connection->NestedBucket(kStreams);
      if (!streams) continue;
      for (const std::string& stream : streams->NestedBucketNames()) Collect(*streams->NestedBucket(stream), sets);
    }
    return base::Ok();
  });
  if (!done.ok()) return done.error();
  return sets;
}

base::Status FilterSetStorage::SaveFilterSet(FilterSet& set) {
  // Done before the transaction, so a refused set creates no buckets.
  if (base::Status invalid = ValidateFilterSet(set); !invalid.ok()) {
    return base::Error::Wrap("invalid filter set", invalid.error());
  }
  return db_.Update([&](Tx& tx) -> base::Status {
    auto bucket = ScopeBucket(tx, set.scope, set.connection_id, set.stream_name);
    if (!bucket.ok()) return bucket.error();
    const auto now = std::chrono::system_clock::now();
    // The zero time point stands for "not set". A set from FilterSetService already has its
    // creation time, so only updated_at moves on to the time of the write.
    if (set.created_at == std::chrono::system_clock::time_point{}) set.created_at = now;
    set.updated_at = now;
    return Store(*bucket, set);
  });
}

// Searches for the old record by ID, since the caller's set may already name a new place. Search,
// removal from the old bucket and write to the new one share a single transaction. The caller's
// set gets the final times.
base::Status FilterSetStorage::UpdateFilterSet(FilterSet& set) {
  if (base::Status invalid = ValidateFilterSet(set); !invalid.ok()) {
    return base::Error::Wrap("invalid filter set", invalid.error());
  }
  return db_.Update([&](Tx& tx) -> base::Status {
    auto root = tx.CreateBucketIfNotExists(kRoot);
    if (!root.ok()) return root.error();
    std::optional<FilterSet> stored;
    auto find_in = [&](const Bucket& bucket) {
      // Once a record is found, the remaining calls do nothing, so the loops below need no exit of
      // their own.
      if (stored) return;
      // A record that cannot be decoded leaves stored empty, so the update ends as not found.
      if (auto value = bucket.Get(set.id)) stored = DecodeStoredFilterSet(*value);
    };
    if (auto global = root->NestedBucket(kGlobal)) find_in(*global);
    if (auto connections = root->NestedBucket(kConnections)) {
      for (const std::string& id : connections->NestedBucketNames()) {
        std::optional<Bucket> connection = connections->NestedBucket(id);
        find_in(*connection);
        if (auto streams = connection->NestedBucket(kStreams)) {
          for (const std::string& stream : streams->NestedBucketNames()) find_in(*streams->NestedBucket(stream));
        }
      }
    }
    if (!stored) {
      return base::Error::Wrap("filter set not found",
                               base::Error("filter set with ID '" + set.id + "' not found", base::ErrorKind::kNotFound));
    }
    // The creation time comes from the record, whatever the caller's set holds.
    set.created_at = stored->created_at;
    set.updated_at = std::chrono::system_clock::now();
    // The fields are compared, not the buckets. A global set made on the page of "c1" and updated
    // to global with no connection counts as moved, though both places are the same bucket. The
    // removal must therefore come before the write, or it would delete the new record.
    if (set.scope != stored->scope || set.connection_id != stored->connection_id ||
        set.stream_name != stored->stream_name) {
      auto old_place = ScopeBucket(tx, stored->scope, stored->connection_id, stored->stream_name);
      // A failure to reach the old bucket counts as a failed removal, so the set is not written to
      // a second place.
      base::Status removed = old_place.ok() ? old_place->Delete(set.id) : old_place.status();
      if (!removed.ok()) return base::Error::Wrap("failed to delete filter set from old scope", removed.error());
    }
    auto bucket = ScopeBucket(tx, set.scope, set.connection_id, set.stream_name);
    if (!bucket.ok()) {
      return base::Error("invalid filter set scope '" + set.scope + "' for filter set '" + set.id +
                         "', valid scopes are: global, connection, stream");
    }
    return Store(*bucket, set);
  });
}

// Looks only in the bucket that the arguments lead to, so they must be the stored values of the
// set. The bucket itself stays, even when it becomes empty.
base::Status FilterSetStorage::DeleteFilterSet(const std::string& id, const std::string& scope,
                                               const std::string& connection_id, const std::string& stream_name) {
  return db_.Update([&](Tx& tx) -> base::Status {
    auto bucket = ScopeBucket(tx, scope, connection_id, stream_name);
    if (!bucket.ok()) return bucket.error();
    return bucket->Delete(id);
  });
}

base::Status FilterSetStorage::DeleteConnectionFilterSets(const std::string& connection_id) {
  return db_.Update([&](Tx& tx) { return DeleteConnectionFilterSetsIn(tx, connection_id); });
}

// Static and without logging, so that it can be handed over as a plain function and run in a
// transaction that another feature opened. It must not open one of its own.
base::Status FilterSetStorage::DeleteConnectionFilterSetsIn(Tx& tx, std::string_view connection_id) {
  std::optional<Bucket> root = tx.GetBucket(kRoot);
  if (!root) return base::Ok();
  std::optional<Bucket> connections = root->NestedBucket(kConnections);
  // A connection without a bucket has no sets to remove, which counts as success and does not stop
  // the deletion of its record.
  if (!connections || !connections->NestedBucket(connection_id)) return base::Ok();
  // Takes the nested streams bucket along, so the sets of single streams need no loop.
  if (base::Status deleted = connections->DeleteBucket(connection_id); !deleted.ok()) {
    return base::Error::Wrap("failed to delete the filter sets of the connection", deleted.error());
  }
  return base::Ok();
}

}  // namespace zorv::filtersets
