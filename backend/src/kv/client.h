// The buckets of one connection through the NATS client: opening, deleting
// and the operations on keys. Every name is checked before it becomes part
// of a subject.
#pragma once

#include <nats/nats.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "kv/entry.h"
#include "natsutil/jetstream_context.h"

namespace zorv::kv {

class Bucket {
 public:
  // Fails with the client's error when the bucket does not exist.
  static base::Result<Bucket> Open(const natsutil::JetStreamContextPtr& js, const std::string& bucket);

  const std::string& name() const { return name_; }

  // The latest entry of the key; a key whose latest entry is a delete or
  // purge marker is not found.
  base::Result<Entry> Get(const std::string& key) const;
  // The entry with that revision; not found when it belongs to another key.
  base::Result<Entry> GetRevision(const std::string& key, uint64_t revision) const;
  base::Result<uint64_t> Put(const std::string& key, const std::string& value) const;
  // Succeeds when the key has no entry or its latest entry is a marker.
  base::Result<uint64_t> Create(const std::string& key, const std::string& value) const;
  // Succeeds when the key's latest revision is `last` (0: no entry yet).
  base::Result<uint64_t> Update(const std::string& key, const std::string& value, uint64_t last) const;
  base::Status Delete(const std::string& key) const;
  base::Status Purge(const std::string& key) const;
  // Purges every key whose latest entry is a marker, with the client's
  // defaults (markers older than 30 minutes go too).
  base::Status PurgeDeletes() const;
  // Calls `on_key` for the key of every entry that is not a marker, in the
  // server's order, fetching no values. An empty bucket calls nothing.
  base::Status EachKey(const std::function<void(const std::string&)>& on_key) const;

 private:
  Bucket(std::string name, kvStore* kv);
  std::string name_;
  natsutil::JetStreamContextPtr js_;  // outlives kv_
  std::shared_ptr<kvStore> kv_;
};

// Deletes the bucket's stream.
base::Status DeleteBucket(const natsutil::JetStreamContextPtr& js, const std::string& bucket);

}  // namespace zorv::kv
