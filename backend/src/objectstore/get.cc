// Get: the record names the chunks; an ordered consumer delivers them in
// stream order and the digest of their bytes must match the record's.
#include <string>
#include <utility>

#include "base/ascii.h"
#include "objectstore/chunk_sink.h"
#include "objectstore/client.h"
#include "objectstore/digest.h"
#include "objectstore/names.h"
#include "objectstore/nats_messages.h"

namespace zorv::objectstore {
namespace {

// Chunks go to the sink in batches, to wake its threads less often: as
// many as have arrived, up to 16. Each of its queues holds 8 batches, at
// most 16 MiB of 128 KiB chunks.
constexpr size_t kMaxBatch = 16;
constexpr size_t kQueuedBatches = 8;

// Looks only at messages the client already holds and does not wait. A failed query counts as
// none, so the caller sends on the batch it has.
bool MoreArrived(natsSubscription* sub) {
  int msgs = 0;
  return natsSubscription_GetPending(sub, &msgs, nullptr) == NATS_OK && msgs > 0;
}

}  // namespace

// Reads the record, follows at most one link, then copies the chunks and checks size and digest.
// Both checks come after the bytes went to `write`, so on an error the caller must discard what it
// received.
base::Result<ObjectInfo> ObjectStore::Get(const std::string& name, const activity::WriteFn& write,
                                          const TransferOptions& options) const {
  auto info = Info(name);
  if (!info.ok()) return info.error();
  if (info->options && info->options->link) {
    const ObjectLink& link = *info->options->link;
    if (link.name.empty()) return base::Error("object " + base::Quote(name) + " links to a whole store");
    // The bucket name comes from a stored record, so it is checked before a store is built on it
    // and stream names and subjects are derived from it.
    if (base::Status invalid = ValidateBucketName(link.bucket); !invalid.ok()) {
      return base::Error::Wrap("object " + base::Quote(name) + " links to", invalid.error());
    }
    ObjectStore target(shared_, link.bucket);
    // Looked up here so that a missing target or a second link is reported under the name the
    // caller asked for. target.Get then reads the record again for itself.
    auto linked = target.Info(link.name);
    if (!linked.ok()) return base::Error::Wrap("object " + base::Quote(name) + " links to", linked.error());
    if (linked->options && linked->options->link) {
      return base::Error("object " + base::Quote(name) + " links to another link");
    }
    return target.Get(link.name, write, options);
  }

  std::string raw_digest;
  auto copied = CopyChunks(*info, write, options, raw_digest);
  if (!copied.ok()) return base::Error::Wrap("cannot get object " + base::Quote(name), copied.error());
  // Compared before the digest, so missing data is reported with both byte counts.
  if (*copied != info->size) {
    return base::Error("object " + base::Quote(name) + " is damaged: " + std::to_string(*copied) + " bytes of " +
                           std::to_string(info->size),
                       base::ErrorKind::kDataLoss);
  }
  // An empty object may be recorded without a digest, and there are no bytes to compare. With a
  // size above zero, an empty digest still goes through the comparison.
  if (info->digest.empty() && info->size == 0) return info;
  auto matches = DigestMatches(info->digest, raw_digest);
  if (!matches.ok()) return base::Error::Wrap("object " + base::Quote(name), matches.error());
  if (!*matches) {
    return base::Error("object " + base::Quote(name) + " is damaged: its digest does not match its data",
                       base::ErrorKind::kDataLoss);
  }
  return info;
}

// Returns the number of bytes written and sets raw_digest to their SHA-256; raw_digest is not set
// on failure.
base::Result<uint64_t> ObjectStore::CopyChunks(const ObjectInfo& info, const activity::WriteFn& write,
                                               const TransferOptions& options, std::string& raw_digest) const {
  Sha256 sha;
  if (info.chunks == 0) {
    // The digest of no bytes, so Get can still compare an empty object whose record has one. No
    // consumer or thread is started.
    raw_digest = sha.Finish();
    return uint64_t{0};
  }
  // Count the chunks first: a consumer waiting for a chunk that is gone
  // would only end by its time-out.
  const std::string subject = ChunkSubject(bucket_, info.nuid);
  auto counts = SubjectCounts(subject);
  if (!counts.ok()) return counts.error();
  // A subject without messages may be absent from the counts, which means zero chunks.
  const uint64_t stored = counts->count(subject) ? counts->at(subject) : 0;
  if (stored != info.chunks) {
    return base::Error("it holds " + std::to_string(stored) + " of its " + std::to_string(info.chunks) + " chunks",
                       base::ErrorKind::kDataLoss);
  }
  auto sub = SubscribeOrdered(shared_->js, StreamName(bucket_), subject, js_DeliverAll);
  if (!sub.ok()) return sub.error();
  if (shared_->env == nullptr) return base::Error("cannot copy the object's data: no environment to start threads");
  auto started = ChunkSink::Start(*shared_->env, write, options.on_progress, options.context, kQueuedBatches);
  if (!started.ok()) return base::Error::Wrap("cannot copy the object's data", started.error());
  ChunkSink& sink = **started;
  uint64_t received_bytes = 0;
  ChunkSink::Batch batch;
  for (uint32_t received = 0; received < info.chunks; ++received) {
    // The time-out applies to each wait for a chunk, not to the whole copy, so a large object may
    // take far longer.
    auto msg = (*sub)->Next(shared_->options.timeout, options.context);
    if (!msg.ok()) return msg.error();
    received_bytes += MsgData(msg->get()).size();
    // Tested before the chunk is queued, so it never reaches `write`: with a recorded size of 100
    // and two chunks of 60, the second makes 120 and ends the copy.
    if (received_bytes > info.size) {
      return base::Error("its chunks hold more bytes than its record says", base::ErrorKind::kDataLoss);
    }
    batch.push_back(std::move(*msg));
    // Keeps collecting only while the batch has room, chunks are still due and one is already
    // here. With 20 chunks all arrived, batches of 16 and 4 go out; a slow stream sends single
    // chunks without delay, and the last chunk always flushes the batch.
    if (batch.size() < kMaxBatch && received + 1 < info.chunks && MoreArrived((*sub)->raw())) continue;
    if (!sink.Add(std::move(batch))) break;  // Finish tells why
    // A moved-from vector has no specified content, so it is emptied before it is filled again.
    batch.clear();
  }
  // Ends the sink's work before its totals are read. This is also the way out after a refused Add,
  // as the cause is held by the sink.
  auto written = sink.Finish();
  if (!written.ok()) return written.error();
  raw_digest = std::move(written->raw_digest);
  return written->bytes;
}

}  // namespace zorv::objectstore
