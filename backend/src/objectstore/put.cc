// Put: chunks first, then the record that makes them the object, then the
// removal of the chunks of the object it replaces. A put that fails removes
// its own chunks instead, as does one whose record another put or delete
// replaced before its end; one whose record may yet be stored removes
// nothing and leaves its chunk sets to its journal.
#include <string>
#include <vector>

#include "base/ascii.h"
#include "objectstore/client.h"
#include "objectstore/digest.h"
#include "objectstore/names.h"
#include "objectstore/nats_messages.h"
#include "objectstore/pipelined_publisher.h"

namespace zorv::objectstore {
namespace {

// Fills `chunk` up to its capacity; short only at the end of the input.
base::Status ReadChunk(const activity::ReadFn& read, std::string& chunk, size_t capacity) {
  chunk.resize(capacity);
  size_t filled = 0;
  while (filled < capacity) {
    activity::IoResult result = read(chunk.data() + filled, capacity - filled);
    filled += result.n;
    if (!result.status.ok()) {
      chunk.resize(filled);
      return base::Error::Wrap("cannot read the object's data", result.status.error());
    }
    if (result.n == 0) break;
  }
  chunk.resize(filled);
  return base::Ok();
}

// A damaged record of the same name is replaced like any other.
bool ReplaceableRecord(const base::Result<ObjectInfo>& record) {
  return record.ok() || IsObjectNotFound(record.error()) || record.error().Is(base::ErrorKind::kDataLoss);
}

// The chunk set of the object a record keeps; empty for none.
std::string LiveChunkSet(const base::Result<ObjectInfo>& record) {
  return record.ok() && !record->deleted ? record->nuid : std::string();
}

}  // namespace

base::Result<ObjectInfo> ObjectStore::Put(const ObjectMeta& meta, const activity::ReadFn& read,
                                          const TransferOptions& options) const {
  if (base::Status invalid = ValidateObjectName(bucket_, meta.name); !invalid.ok()) return invalid.error();
  StoredRecord existing = LastRecord(meta.name);
  if (!ReplaceableRecord(existing.info)) return existing.info.error();
  auto nuid = NewNuid(*shared_->env);
  if (!nuid.ok()) return nuid.error();

  ObjectInfo info;
  static_cast<ObjectMeta&>(info) = meta;
  info.bucket = bucket_;
  info.nuid = *nuid;
  const uint32_t chunk_size =
      meta.options && meta.options->max_chunk_size > 0 ? meta.options->max_chunk_size : kDefaultChunkSize;
  // Records name their chunk size, as other clients write them.
  if (!info.options) info.options.emplace();
  info.options->max_chunk_size = chunk_size;
  const std::string chunk_subject = ChunkSubject(bucket_, info.nuid);
  const auto& conn = shared_->jsm.connection();

  ChunkSets sets{.id = info.nuid,
                 .bucket = bucket_,
                 .object_name = meta.name,
                 .nuid = info.nuid,
                 .replaced_nuid = LiveChunkSet(existing.info)};
  ChunkJournal* const journal = options.journal;
  if (journal) {
    if (base::Status noted = journal->Begin(sets); !noted.ok()) {
      return base::Error::Wrap("cannot put object " + base::Quote(meta.name), noted.error());
    }
  }

  // However the put ends, the chunk sets the object's record does not name
  // go: the new ones after a failure, the replaced object's after success.
  std::unique_ptr<PipelinedPublisher> publisher;
  auto fail = [&](const base::Error& error) {
    // Best effort: the error at hand matters more. Chunks still on their way
    // could reach the stream after the purge (through a cluster node they
    // travel apart from it), so every published chunk is accounted for first.
    if (publisher) publisher->Settle().IgnoreError();
    RemoveUnusedAndSettle(sets, journal, /*finished=*/false).IgnoreError();
    return base::Error::Wrap("cannot put object " + base::Quote(meta.name), error);
  };

  auto started =
      PipelinedPublisher::Start(conn, shared_->options.max_pending_chunks, shared_->options.timeout, options.context);
  if (!started.ok()) return fail(started.error());
  publisher = std::move(started).value();
  Sha256 sha;
  std::string chunk;
  while (true) {
    if (base::Status status = ReadChunk(read, chunk, chunk_size); !status.ok()) return fail(status.error());
    if (chunk.empty()) break;
    if (base::Status status = publisher->Publish(chunk_subject, chunk); !status.ok()) return fail(status.error());
    sha.Update(chunk);
    info.size += chunk.size();
    ++info.chunks;
    if (options.on_progress) options.on_progress(info.size);
    if (chunk.size() < chunk_size) break;
  }
  if (base::Status status = publisher->Finish(); !status.ok()) return fail(status.error());
  if (options.context && options.context->Done()) return fail(CanceledError("put", options.context));

  info.digest = DigestText(sha.Finish());
  info.mtime = std::chrono::system_clock::now();
  // Should a racing put or delete have stored a record since this put read
  // the one it replaces, this record replaces that one, and the chunks to
  // remove are that object's: the journal is told before the record goes.
  auto this_record = [&](const StoredRecord& last) -> base::Result<ObjectInfo> {
    if (!ReplaceableRecord(last.info)) return last.info.error();
    if (std::string replaced_nuid = LiveChunkSet(last.info); replaced_nuid != sets.replaced_nuid) {
      sets.replaced_nuid = std::move(replaced_nuid);
      if (journal) {
        if (base::Status noted = journal->Begin(sets); !noted.ok()) return noted.error();
      }
    }
    return info;
  };
  if (auto stored = ReplaceRecord(meta.name, std::move(existing), this_record); !stored.ok()) {
    if (!RecordMayBeStored(stored.error())) return fail(stored.error());
    // Stored later, the record would name this put's chunks: removed now,
    // they would leave the object without its bytes and the one it replaced
    // lost. The journal looks again once the record can be read.
    if (journal) journal->LeftBehind(sets);
    return base::Error::Wrap("cannot put object " + base::Quote(meta.name), stored.error());
  }
  // The new object is complete; leftover chunks of the old one only cost
  // space, so a failed removal does not fail the put.
  RemoveUnusedAndSettle(sets, journal, /*finished=*/true).IgnoreError();
  return info;
}

base::Status ObjectStore::RemoveUnusedAndSettle(const ChunkSets& sets, ChunkJournal* journal, bool finished) const {
  auto removed = RemoveUnusedChunks(sets);
  if (journal) {
    if (removed.ok()) {
      journal->Settled(sets, *removed, finished);
    } else {
      journal->LeftBehind(sets);
    }
  }
  return removed.status();
}

base::Result<UnusedChunkRemoval> ObjectStore::RemoveUnusedChunks(const ChunkSets& sets) const {
  auto record = Info(sets.object_name, /*include_deleted=*/true);
  bool own_unused = !sets.nuid.empty();
  bool replaced_unused = !sets.replaced_nuid.empty();
  if (record.ok()) {
    if (!record->deleted) {
      own_unused = own_unused && record->nuid != sets.nuid;
      replaced_unused = replaced_unused && record->nuid != sets.replaced_nuid;
    }
  } else if (IsStoreNotFound(record.error())) {
    return UnusedChunkRemoval{.store_gone = true};
  } else if (record.error().Is(base::ErrorKind::kDataLoss)) {
    // Puts and deletes here write readable records, so a damaged one is not
    // theirs and may still name the replaced chunks: only a put's own go.
    replaced_unused = false;
  } else if (!IsObjectNotFound(record.error())) {
    return record.error();
  }
  UnusedChunkRemoval removal;
  auto purge = [&](const std::string& nuid) -> base::Status {
    base::Status purged = PurgeSubject(ChunkSubject(bucket_, nuid));
    if (!purged.ok() && IsStoreNotFound(StoreError(purged.error(), bucket_))) {
      removal.store_gone = true;
      return base::Ok();
    }
    return purged;
  };
  if (own_unused) {
    if (base::Status purged = purge(sets.nuid); !purged.ok()) return purged.error();
    removal.own_removed = !removal.store_gone;
  }
  if (replaced_unused && !removal.store_gone) {
    if (base::Status purged = purge(sets.replaced_nuid); !purged.ok()) return purged.error();
    removal.replaced_removed = !removal.store_gone;
  }
  return removal;
}

}  // namespace zorv::objectstore
