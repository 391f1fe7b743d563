// KVService: keys and values.
#include <optional>

#include "base/ascii.h"
#include "base/bounded_run.h"
#include "base/mutex.h"
#include "kv/client.h"
#include "kv/service.h"
#include "langutil/language.h"
#include "platform/thread_starter.h"

namespace zorv::kv {
namespace {

// The limit given to RunBounded when the values of several keys are read.
constexpr size_t kFetchesAtOnce = 5;

KVValueEntryWithType WithLanguage(Entry entry) {
  KVValueEntryWithType typed;
  // The language has to be detected before the next line moves the entry, and its value with it,
  // away.
  typed.language = std::string(langutil::DetectLanguage(entry.value));
  typed.entry = std::move(entry);
  return typed;
}

}  // namespace

// Reads through a kept handle if there is one, else through a freshly opened bucket. `read_kept`
// returns true when its answer is final and false to have the bucket opened and `read_opened`
// called. The returned status covers only getting hold of the bucket; the callbacks must store the
// outcome of the read, errors included, themselves.
base::Status KVService::ReadBucket(const std::string& connection_id, const std::string& bucket,
                                   const std::function<bool(const Bucket& kept)>& read_kept,
                                   const std::function<void(const Bucket& opened)>& read_opened) {
  auto js = JetStream(connection_id, "failed to get jetstream");
  if (!js.ok()) return js.error();
  // While the connection is down, opening the bucket fails at once with the
  // error every other operation gives.
  if ((*js)->RequireConnected().ok()) {
    // Find hands out a copy, so the lock of the handle store is not held during the read.
    std::optional<Bucket> kept = read_handles_.Find(connection_id, bucket, **js);
    if (kept && read_kept(*kept)) return base::Ok();
  }
  auto opened = Bucket::Open(*js, bucket);
  if (!opened.ok()) {
    // A bucket that no longer opens must not go on being read through an old handle.
    read_handles_.Forget(connection_id, bucket);
    return base::Error::Wrap("failed to get jetstream kv", opened.error());
  }
  read_handles_.Keep(connection_id, *opened);
  read_opened(*opened);
  return base::Ok();
}

base::Result<KeysResult> KVService::GetBucketKeys(const std::string& connection_id, const std::string& bucket,
                                                  const std::string& search) {
  auto opened = OpenBucket(connection_id, bucket);
  if (!opened.ok()) {
    log_.Error("failed to get jetstream kv", {{"connectionID", connection_id}, logging::Err(opened.error())});
    return opened.error();
  }
  // Both sides are lowered, so "ORD" finds "orders.1". Only ASCII letters are folded, and an empty
  // search matches each key.
  const std::string query = base::AsciiToLower(search);
  KeysResult result;
  base::Status listed = opened->EachKey([&](const std::string& key) {
    if (!query.empty() && base::AsciiToLower(key).find(query) == std::string::npos) return;
    // Counted before the cap is applied: with one match more than kMaxListedKeys, `keys` is full,
    // `all` is false and `total` is still exact.
    ++result.total;
    if (result.keys.size() < kMaxListedKeys) {
      result.keys.push_back(key);
    } else {
      result.all = false;
    }
  });
  if (!listed.ok()) {
    log_.Error("failed to get jetstream kv keys", {{"connectionID", connection_id}, logging::Err(listed.error())});
    return base::Error::Wrap("failed to get jetstream kv keys", listed.error());
  }
  return result;
}

base::Result<uint64_t> KVService::CreateBucketKey(const std::string& connection_id, const std::string& bucket,
                                                  const std::string& key, const std::string& value) {
  auto opened = OpenBucket(connection_id, bucket);
  if (!opened.ok()) return opened.error();
  return opened->Create(key, value);
}

base::Result<KVValueEntryWithType> KVService::GetBucketKeyWithValue(const std::string& connection_id,
                                                                    const std::string& bucket,
                                                                    const std::string& key,
                                                                    std::optional<uint64_t> revision) {
  // A revision of -1 in the log means that none was asked for.
  log_.Info("getting key", {{"connectionID", connection_id}, {"key", key},
                            {"revision", revision ? static_cast<int64_t>(*revision) : int64_t{-1}}});
  // No revision and revision 0 both become 0, which selects Get over GetRevision on an opened
  // bucket.
  const uint64_t at = revision && *revision > 0 ? *revision : 0;
  // A placeholder: whenever ReadBucket returns ok, one of the two callbacks has replaced it.
  base::Result<Entry> entry = base::Error("not read");
  base::Status opened = ReadBucket(
      connection_id, bucket,
      [&](const Bucket& kept) {
        auto got = kept.GetByRequest(key, at);
        // An ok but empty answer means the kept handle could not tell, so the bucket is opened and
        // the key read again. An error is final and is not retried.
        if (got.ok() && !*got) return false;
        entry = got.ok() ? base::Result<Entry>(std::move(**got)) : base::Result<Entry>(got.error());
        return true;
      },
      [&](const Bucket& handle) { entry = at > 0 ? handle.GetRevision(key, at) : handle.Get(key); });
  if (!opened.ok()) return opened.error();
  if (!entry.ok()) {
    log_.Error("failed to get key", {{"connectionID", connection_id}, logging::Err(entry.error())});
    return base::Error::Wrap("failed to get key", entry.error());
  }
  return WithLanguage(std::move(*entry));
}

base::Result<uint64_t> KVService::UpdateBucketKey(const std::string& connection_id, const std::string& bucket,
                                                  const std::string& key, const std::string& value,
                                                  bool ensure_revision, uint64_t revision) {
  auto opened = OpenBucket(connection_id, bucket);
  if (!opened.ok()) return opened.error();
  // `revision` matters only with `ensure_revision`; otherwise the value is put whatever the
  // current revision is.
  return ensure_revision ? opened->Update(key, value, revision) : opened->Put(key, value);
}

base::Result<std::map<std::string, KVValueEntryWithType>> KVService::GetBucketKeysWithValues(
    const std::string& connection_id, const std::string& bucket, const std::vector<std::string>& keys) {
  // What the reads of one pass gather; each pass starts it afresh.
  struct {
    // Guards the results, which the reads running side by side all write to.
    base::Mutex mu;
    std::map<std::string, KVValueEntryWithType> found GUARDED_BY(mu);
    std::optional<base::Error> first_failure GUARDED_BY(mu);
    // Turns false as soon as one read could not tell, which makes the whole pass inconclusive.
    bool told GUARDED_BY(mu) = true;
  } fetched;
  // `get` reads one key: an entry, nothing when it cannot tell, or an error.
  auto fetch_all = [&](const std::function<base::Result<std::optional<Entry>>(const std::string&)>& get) {
    {
      // A second pass may follow an inconclusive first one, whose entries and failure must not
      // leak into the final result.
      base::MutexLock lock(fetched.mu);
      fetched.found.clear();
      fetched.first_failure.reset();
      fetched.told = true;
    }
    base::Status ran = base::RunBounded(platform::StartsThreadsWith(env_), keys.size(), kFetchesAtOnce, [&](size_t i) {
      // Read outside the lock; holding it here would make the reads run one after another.
      auto entry = get(keys[i]);
      base::MutexLock lock(fetched.mu);
      if (!entry.ok()) {
        // Only the first failure is kept, and it fails the whole call later even if other keys
        // were read.
        if (!fetched.first_failure) {
          fetched.first_failure = base::Error::Wrap("failed to get jetstream kv key", entry.error());
        }
      } else if (!*entry) {
        fetched.told = false;
      } else {
        // A key listed twice is read twice but ends up as one entry in the map.
        fetched.found[keys[i]] = WithLanguage(std::move(**entry));
      }
    });
    base::MutexLock lock(fetched.mu);
    // A failure of the run itself is reported only when no read has failed, since the read's error
    // says more.
    if (!ran.ok() && !fetched.first_failure) {
      fetched.first_failure = base::Error::Wrap("failed to get jetstream kv key", ran.error());
    }
    // If two of three keys were read and the third could not be told, this is false, and
    // ReadBucket has all three read again on the opened bucket. A pass with a failure but no such
    // key counts as final.
    return fetched.told;
  };
  base::Status opened = ReadBucket(
      connection_id, bucket,
      [&](const Bucket& kept) {
        // No key to read says nothing of the bucket: opening it does.
        return !keys.empty() &&
               fetch_all([&](const std::string& key) { return kept.GetByRequest(key, 0); });
      },
      [&](const Bucket& handle) {
        // Adapts Get to the shape fetch_all expects. It gives an entry or an error, never an empty
        // answer, so the pass is conclusive and its return value can be ignored.
        fetch_all([&](const std::string& key) -> base::Result<std::optional<Entry>> {
          auto entry = handle.Get(key);
          if (!entry.ok()) return entry.error();
          return std::optional<Entry>(std::move(*entry));
        });
      });
  if (!opened.ok()) return opened.error();
  base::MutexLock lock(fetched.mu);
  // Checked before the map is returned, so callers get no partial result.
  if (fetched.first_failure) {
    log_.Error("failed to get jetstream kv key",
               {{"connectionID", connection_id}, logging::Err(*fetched.first_failure)});
    return *fetched.first_failure;
  }
  return std::move(fetched.found);
}

base::Status KVService::PurgeBucketKey(const std::string& connection_id, const std::string& bucket,
                                       const std::string& key) {
  auto opened = OpenBucket(connection_id, bucket);
  if (!opened.ok()) return opened.error();
  return opened->Purge(key);
}

base::Status KVService::DeleteBucketKey(const std::string& connection_id, const std::string& bucket,
                                        const std::string& key) {
  auto opened = OpenBucket(connection_id, bucket);
  if (!opened.ok()) return opened.error();
  return opened->Delete(key);
}

}  // namespace zorv::kv
