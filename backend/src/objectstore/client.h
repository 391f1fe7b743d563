// A client of JetStream object stores. A store B is the stream OBJ_B; an
// object's bytes are chunks on $O.B.C.<nuid> and its record (object_info.h)
// is the last message on $O.B.M.<base64url(name)>. Stores written by other
// NATS clients read here and the other way round.
//
// Every call blocks on requests to the server; transfers take a context
// that stops them between chunks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "activity/activity_io.h"
#include "base/context.h"
#include "base/error.h"
#include "connection/jsm.h"
#include "natsutil/jetstream_context.h"
#include "objectstore/chunk_journal.h"
#include "objectstore/errors.h"
#include "objectstore/object_info.h"
#include "objectstore/store_status.h"
#include "platform/env.h"

namespace zorv::objectstore {

struct ClientOptions {
  // Bound of one request, of one acknowledgement and of the wait for the
  // next chunk of a download.
  std::chrono::milliseconds timeout{10000};
  // Chunks of an upload that may wait for their acknowledgement at once.
  size_t max_pending_chunks = 32;
};

struct TransferOptions {
  base::ContextPtr context;  // none: the transfer runs to its end
  // Called after each chunk with the bytes moved so far.
  std::function<void(uint64_t bytes_done)> on_progress;
  // A put's record of the chunk sets it may leave behind; none: not written
  // down (a kill mid-put, or a record whose acknowledgement never came,
  // then leaves its chunks).
  ChunkJournal* journal = nullptr;
};

class ObjectStore;

class ObjectStoreClient {
 public:
  // `js` serves the downloads and listings (ordered consumers); everything
  // else goes through `jsm`. New objects take their ids from env's random
  // bytes.
  ObjectStoreClient(platform::Env& env, connection::JetStreamManager jsm, natsutil::JetStreamContextPtr js,
                    ClientOptions options = {});

  // Creates a store, or opens it when one with the same configuration exists.
  base::Result<ObjectStore> Create(const StoreConfig& config) const;
  // Fails with kNotFound (IsStoreNotFound) when there is no such store.
  base::Result<ObjectStore> Open(const std::string& bucket) const;
  // Deletes the store's stream (OBJ_<bucket>).
  base::Status Delete(const std::string& bucket) const;
  // The bucket names of all stores, in the server's order.
  base::Result<std::vector<std::string>> Names() const;
  // The status of all stores, in the server's order.
  base::Result<std::vector<StoreStatus>> Statuses() const;

  struct Shared {
    connection::JetStreamManager jsm;
    natsutil::JetStreamContextPtr js;
    ClientOptions options;
    // Null only where nothing is put (the removal of leftover chunks).
    platform::Env* env = nullptr;
  };

 private:
  std::shared_ptr<const Shared> shared_;
};

// One store. Cheap to copy; copies share the client's handles.
class ObjectStore {
 public:
  ObjectStore(std::shared_ptr<const ObjectStoreClient::Shared> shared, std::string bucket)
      : shared_(std::move(shared)), bucket_(std::move(bucket)) {}

  const std::string& bucket() const { return bucket_; }

  base::Result<StoreStatus> Status() const;
  base::Status Seal() const;

  // Stores what `read` yields (n == 0 without error ends it) under
  // meta.name, replacing an object of that name once the new one is
  // complete. A failed or canceled put leaves the old object as it was.
  // Of puts and deletes of one name that overlap, the one whose record is
  // stored last wins; each removes the chunks of the object whose record
  // its own replaced, whichever that was by then.
  base::Result<ObjectInfo> Put(const ObjectMeta& meta, const activity::ReadFn& read,
                               const TransferOptions& options = {}) const;
  // Writes the object's bytes to `write` and verifies their digest at the
  // end (kDataLoss): the caller discards what it wrote when the
  // get fails. Links to objects are followed once.
  base::Result<ObjectInfo> Get(const std::string& name, const activity::WriteFn& write,
                               const TransferOptions& options = {}) const;
  // kNotFound (IsObjectNotFound) for an unknown name, and for a deleted
  // object unless include_deleted; kDataLoss for a damaged record.
  base::Result<ObjectInfo> Info(const std::string& name, bool include_deleted = false) const;
  // Every object, in the order of its last record; empty for an empty
  // store. Records that are not JSON of the protocol's shape are skipped.
  base::Result<std::vector<ObjectInfo>> List(bool include_deleted = false,
                                             const base::ContextPtr& context = nullptr) const;
  // Marks the object deleted and removes its chunks (those of the object
  // the deletion replaced, should a put have stored another since the
  // object was looked up). With a journal, the chunk set is written down
  // before the deletion is stored, and once it is, the delete succeeds: a
  // removal the server refuses or that cannot reach it is left to the
  // journal. Without one, such a removal fails the call, though the object
  // is deleted.
  base::Status Delete(const std::string& name, ChunkJournal* journal = nullptr) const;
  // Removes those of a put's or delete's chunk sets that the object's record
  // does not name: a put's own when it did not complete, the replaced
  // object's when the record was stored. Chunks a record names are never
  // removed, nor while the record cannot be fetched. A missing store is no
  // error.
  base::Result<UnusedChunkRemoval> RemoveUnusedChunks(const ChunkSets& sets) const;

 private:
  // An object's last record, deleted or not, and its sequence in the
  // stream; 0 when there is none (info is then object-not-found) or it
  // could not be read (info holds why).
  struct StoredRecord {
    uint64_t sequence = 0;
    base::Result<ObjectInfo> info;
  };
  // Builds the record to store in place of the last one, or refuses.
  using NextRecord = std::function<base::Result<ObjectInfo>(const StoredRecord& last)>;

  StoredRecord LastRecord(const std::string& name) const;
  // Stores next(last) as the object's record in place of `last`. Should
  // another record have been stored since `last` was read, reads the new
  // last record and asks `next` again: the later writer wins. Answers the
  // record it replaced.
  base::Result<StoredRecord> ReplaceRecord(const std::string& name, StoredRecord last, const NextRecord& next) const;
  // Removes the chunk sets the object's record does not name and tells the
  // journal, if any, how that went; answers why it could not.
  base::Status RemoveUnusedAndSettle(const ChunkSets& sets, ChunkJournal* journal, bool finished) const;
  base::Status PurgeSubject(const std::string& subject) const;
  // Messages held per subject under the filter.
  base::Result<std::map<std::string, uint64_t>> SubjectCounts(const std::string& filter) const;
  base::Result<uint64_t> CopyChunks(const ObjectInfo& info, const activity::WriteFn& write,
                                    const TransferOptions& options, std::string& raw_digest) const;

  std::shared_ptr<const ObjectStoreClient::Shared> shared_;
  std::string bucket_;
};

}  // namespace zorv::objectstore
