/*
 * Wraps the C client's key-value calls so that the rest of the program sees only Result, Status
 * and Entry. Bucket::Open checks the name and the connection and obtains the store handle; the key
 * operations then check the key, check the connection, make one client call and turn its status
 * into an error. Names are checked first, so a bad one is refused even while disconnected. Reads
 * copy what the client returns into an Entry before the client's object is freed. Failed changes
 * go through ChangeFailed, failed reads through NatsError, because a change may have taken effect
 * although its reply was lost.
 */
#include "kv/client.h"

#include <chrono>
#include <memory>
#include <optional>

#include "kv/names.h"
#include "natsutil/connection.h"
#include "natsutil/owners.h"

namespace zorv::kv {
namespace {

// The longest wait for one entry in EachKey, not for the whole walk: a large bucket may take
// longer in total as long as entries keep coming.
constexpr int64_t kKeysWaitMillis = 10000;

// A put, delete or purge that failed: once sent, it may still have been made.
base::Error ChangeFailed(natsStatus s) { return natsutil::ChangeError(natsutil::NatsError(s)); }

// Values the client may add later fall to kUnknown instead of being taken for a put.
Operation ToOperation(kvOperation op) {
  switch (op) {
    case kvOp_Put:
      return Operation::kPut;
    case kvOp_Delete:
      return Operation::kDelete;
    case kvOp_Purge:
      return Operation::kPurge;
    default:
      return Operation::kUnknown;
  }
}

// Copies every field, since the strings and the value belong to the client's entry and go with it.
Entry ToEntry(kvEntry* e) {
  Entry entry;
  entry.bucket = kvEntry_Bucket(e);
  entry.key = kvEntry_Key(e);
  const void* value = kvEntry_Value(e);
  // Copied by length, so values may contain zero bytes. Without a value pointer the entry's value
  // stays empty.
  if (value != nullptr) entry.value.assign(static_cast<const char*>(value), kvEntry_ValueLen(e));
  entry.revision = kvEntry_Revision(e);
  // The client gives nanoseconds since the Unix epoch; the cast cuts them to the system clock's
  // own resolution, which may be coarser.
  entry.created = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(kvEntry_Created(e))));
  entry.delta = kvEntry_Delta(e);
  entry.operation = ToOperation(kvEntry_Operation(e));
  return entry;
}

// Takes ownership before looking at the status, so the entry is freed on every path. The returned
// Entry is built before the owner goes out of scope.
base::Result<Entry> TakeEntry(natsStatus s, kvEntry* e) {
  natsutil::KvEntryPtr owner(e);
  if (s != NATS_OK) return natsutil::NatsError(s);
  return ToEntry(e);
}

int Length(const std::string& value) { return static_cast<int>(value.size()); }

// Checks the key's own form first, then whether it fits together with this bucket's name.
base::Status ValidKey(const std::string& bucket, const std::string& key) {
  if (base::Status valid = ValidateKey(key); !valid.ok()) return valid;
  return CheckKeyFits(bucket, key);
}

}  // namespace

// Takes ownership of the store handle; copies of a Bucket share it, and the last one frees it.
Bucket::Bucket(std::string name, kvStore* kv) : name_(std::move(name)), kv_(natsutil::KvStorePtr(kv)) {}

base::Result<Bucket> Bucket::Open(const natsutil::JetStreamContextPtr& js, const std::string& bucket) {
  if (base::Status valid = ValidateBucketName(bucket); !valid.ok()) return valid.error();
  if (base::Status up = js->RequireConnected(); !up.ok()) return up.error();
  kvStore* kv = nullptr;
  if (natsStatus s = js_KeyValue(&kv, js->raw(), bucket.c_str()); s != NATS_OK) return natsutil::NatsError(s);
  Bucket opened(bucket, kv);
  // The constructor does not take the context, so it is set here. The other methods use js_
  // without a null check and rely on this step.
  opened.js_ = js;
  return opened;
}

base::Result<Entry> Bucket::Get(const std::string& key) const {
  if (base::Status valid = ValidKey(name_, key); !valid.ok()) return valid.error();
  if (base::Status up = js_->RequireConnected(); !up.ok()) return up.error();
  kvEntry* e = nullptr;
  natsStatus s = kvStore_Get(&e, kv_.get(), key.c_str());
  return TakeEntry(s, e);
}

base::Result<Entry> Bucket::GetRevision(const std::string& key, uint64_t revision) const {
  if (base::Status valid = ValidKey(name_, key); !valid.ok()) return valid.error();
  if (base::Status up = js_->RequireConnected(); !up.ok()) return up.error();
  kvEntry* e = nullptr;
  natsStatus s = kvStore_GetRevision(&e, kv_.get(), key.c_str(), revision);
  return TakeEntry(s, e);
}

// An empty optional means "open the bucket anew and read there", not "not found"; a refused key or
// a lost connection gives it too, and the reopened handle then reports the real error.
base::Result<std::optional<Entry>> Bucket::GetByRequest(const std::string& key, uint64_t revision) const {
  const std::optional<Entry> cannot_tell;
  if (!ValidKey(name_, key).ok() || !js_->RequireConnected().ok()) return cannot_tell;
  const std::string stream = StreamName(name_);
  const std::string subject = KeySubject(name_, key);
  natsMsg* msg = nullptr;
  // A revision is the message's sequence in the stream, so it is fetched directly; revision 0 asks
  // for the last message on the key's subject.
  natsStatus s = revision > 0 ? js_GetMsg(&msg, js_->raw(), stream.c_str(), revision, nullptr, nullptr)
                              : js_GetLastMsg(&msg, js_->raw(), stream.c_str(), subject.c_str(), nullptr, nullptr);
  natsutil::MsgPtr owner(msg);
  // A timeout is the one failure returned as an error, so the caller does not go on to a second
  // wait.
  if (s == NATS_TIMEOUT) return natsutil::NatsError(s);
  // The subject check matters for reads by revision: sequences run across all keys, so revision 7
  // may belong to key b when a was asked for.
  if (s != NATS_OK || msg == nullptr || natsMsg_GetSubject(msg) != subject) return cannot_tell;
  const char* op = nullptr;
  // An ordinary put carries no KV-Operation header, so a failed lookup means a put. Any other
  // operation named there ends in an empty answer.
  if (natsMsgHeader_Get(msg, "KV-Operation", &op) == NATS_OK && OperationOfHeader(op) != Operation::kPut) {
    return cannot_tell;
  }
  Entry entry;
  entry.bucket = name_;
  entry.key = key;
  if (const char* data = natsMsg_GetData(msg)) {
    entry.value.assign(data, static_cast<size_t>(natsMsg_GetDataLength(msg)));
  }
  entry.revision = natsMsg_GetSequence(msg);
  entry.created = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::nanoseconds(natsMsg_GetTime(msg))));
  // Markers have been turned away above, so only a put gets here. The delta is not set, as a
  // single message does not tell how many follow it.
  entry.operation = Operation::kPut;
  return std::optional<Entry>(std::move(entry));
}

base::Result<uint64_t> Bucket::Put(const std::string& key, const std::string& value) const {
  if (base::Status valid = ValidKey(name_, key); !valid.ok()) return valid.error();
  if (base::Status up = js_->RequireConnected(); !up.ok()) return up.error();
  uint64_t revision = 0;
  if (natsStatus s = kvStore_Put(&revision, kv_.get(), key.c_str(), value.data(), Length(value)); s != NATS_OK) {
    return ChangeFailed(s);
  }
  return revision;
}

// Leaves the existence test to the client and server in one step; a separate Get before a Put
// would let another writer come in between.
base::Result<uint64_t> Bucket::Create(const std::string& key, const std::string& value) const {
  if (base::Status valid = ValidKey(name_, key); !valid.ok()) return valid.error();
  if (base::Status up = js_->RequireConnected(); !up.ok()) return up.error();
  uint64_t revision = 0;
  if (natsStatus s = kvStore_Create(&revision, kv_.get(), key.c_str(), value.data(), Length(value)); s != NATS_OK) {
    return ChangeFailed(s);
  }
  return revision;
}

// The server compares `last` with the key's latest revision. If a reader saw revision 5 and
// someone has since written 6, the update fails instead of overwriting it.
base::Result<uint64_t> Bucket::Update(const std::string& key, const std::string& value, uint64_t last) const {
  if (base::Status valid = ValidKey(name_, key); !valid.ok()) return valid.error();
  if (base::Status up = js_->RequireConnected(); !up.ok()) return up.error();
  uint64_t revision = 0;
  natsStatus s = kvStore_Update(&revision, kv_.get(), key.c_str(), value.data(), Length(value), last);
  if (s != NATS_OK) return ChangeFailed(s);
  return revision;
}

// Writes a delete marker and leaves earlier revisions in the history; Purge below removes them as
// well.
base::Status Bucket::Delete(const std::string& key) const {
  if (base::Status valid = ValidKey(name_, key); !valid.ok()) return valid;
  if (base::Status up = js_->RequireConnected(); !up.ok()) return up;
  if (natsStatus s = kvStore_Delete(kv_.get(), key.c_str()); s != NATS_OK) return ChangeFailed(s);
  return base::Ok();
}

base::Status Bucket::Purge(const std::string& key) const {
  if (base::Status valid = ValidKey(name_, key); !valid.ok()) return valid;
  if (base::Status up = js_->RequireConnected(); !up.ok()) return up;
  if (natsStatus s = kvStore_Purge(kv_.get(), key.c_str(), nullptr); s != NATS_OK) return ChangeFailed(s);
  return base::Ok();
}

base::Status Bucket::PurgeDeletes() const {
  if (base::Status up = js_->RequireConnected(); !up.ok()) return up;
  if (natsStatus s = kvStore_PurgeDeletes(kv_.get(), nullptr); s != NATS_OK) return ChangeFailed(s);
  return base::Ok();
}

// Walks the initial values of a watch and stops where live updates would begin. Keys already
// passed to `on_key` stay delivered if a later wait fails, so a caller must not take them as
// complete without an Ok status.
base::Status Bucket::EachKey(const std::function<void(const std::string&)>& on_key) const {
  kvWatchOptions options;
  // Sets the client's defaults first; the struct starts uninitialised, so fields not set below
  // would otherwise hold garbage.
  kvWatchOptions_Init(&options);
  options.IgnoreDeletes = true;
  options.MetaOnly = true;
  if (base::Status up = js_->RequireConnected(); !up.ok()) return up;
  kvWatcher* watcher = nullptr;
  if (natsStatus s = kvStore_WatchAll(&watcher, kv_.get(), &options); s != NATS_OK) return natsutil::NatsError(s);
  // Owns the watcher from here on, so that each return below also ends the subscription.
  natsutil::KvWatcherPtr owner(watcher);
  while (true) {
    kvEntry* e = nullptr;
    if (natsStatus s = kvWatcher_Next(&e, watcher, kKeysWaitMillis); s != NATS_OK) return natsutil::NatsError(s);
    if (e == nullptr) return base::Ok();  // the initial values are done
    natsutil::KvEntryPtr entry(e);
    // The key is copied into a string that lives only for this call; a callback that wants to keep
    // it must copy it.
    on_key(kvEntry_Key(e));
  }
}

base::Status DeleteBucket(const natsutil::JetStreamContextPtr& js, const std::string& bucket) {
  if (base::Status valid = ValidateBucketName(bucket); !valid.ok()) return valid;
  if (base::Status up = js->RequireConnected(); !up.ok()) return up;
  if (natsStatus s = js_DeleteKeyValue(js->raw(), bucket.c_str()); s != NATS_OK) return ChangeFailed(s);
  return base::Ok();
}

}  // namespace zorv::kv
