// The buckets of one connection through the NATS client: opening, deleting
// and the operations on keys. Every name is checked before it becomes part
// of a subject.
#pragma once

#include <nats/nats.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
  // Whether the handle reads through the same client connection and
  // JetStream domain as `js`.
  bool OpenedOn(const natsutil::JetStreamContext& js) const {
    return js_->connection() == js.connection() && js_->domain() == js.domain();
  }
  bool ConnectionClosed() const { return js_->connection()->IsClosed(); }

  // The latest entry of the key; a key whose latest entry is a delete or
  // purge marker is not found.
  base::Result<Entry> Get(const std::string& key) const;
  // The entry with that revision; not found when it belongs to another key.
  base::Result<Entry> GetRevision(const std::string& key, uint64_t revision) const;
  // Get (revision 0) or GetRevision with one message-get request of the
  // JetStream API to the bucket's stream as it is now, with no direct get:
  // that request is answered at once even when the stream has gone or no
  // longer allows direct gets, so a handle kept since the bucket was deleted
  // or made again reads as well as a new one. Nothing when the answer cannot
  // stand for what a freshly opened handle would read: no such stream or
  // entry, a delete or purge marker, another key's entry, a refused key or
  // a failed request; the caller then opens the bucket anew and reads
  // through it. An error only when the server did not answer in time.
  base::Result<std::optional<Entry>> GetByRequest(const std::string& key, uint64_t revision) const;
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
