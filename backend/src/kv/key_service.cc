// KVService: keys and values.
#include <mutex>

#include "base/ascii.h"
#include "base/bounded_run.h"
#include "kv/client.h"
#include "kv/service.h"
#include "langutil/language.h"

namespace zorv::kv {
namespace {

constexpr size_t kFetchesAtOnce = 5;

KVValueEntryWithType WithLanguage(Entry entry) {
  KVValueEntryWithType typed;
  typed.language = std::string(langutil::DetectLanguage(entry.value));
  typed.entry = std::move(entry);
  return typed;
}

}  // namespace

base::Result<KeysResult> KVService::GetBucketKeys(const std::string& connection_id, const std::string& bucket,
                                                  const std::string& search) {
  auto opened = OpenBucket(connection_id, bucket);
  if (!opened.ok()) {
    log_.Error("failed to get jetstream kv", {{"connectionID", connection_id}, logging::Err(opened.error())});
    return opened.error();
  }
  const std::string query = base::AsciiToLower(search);
  KeysResult result;
  base::Status listed = opened->EachKey([&](const std::string& key) {
    if (!query.empty() && base::AsciiToLower(key).find(query) == std::string::npos) return;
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
  auto opened = OpenBucket(connection_id, bucket);
  if (!opened.ok()) return opened.error();
  log_.Info("getting key", {{"connectionID", connection_id}, {"key", key},
                            {"revision", revision ? static_cast<int64_t>(*revision) : int64_t{-1}}});
  auto entry = revision && *revision > 0 ? opened->GetRevision(key, *revision) : opened->Get(key);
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
  return ensure_revision ? opened->Update(key, value, revision) : opened->Put(key, value);
}

base::Result<std::map<std::string, KVValueEntryWithType>> KVService::GetBucketKeysWithValues(
    const std::string& connection_id, const std::string& bucket, const std::vector<std::string>& keys) {
  auto opened = OpenBucket(connection_id, bucket);
  if (!opened.ok()) return opened.error();
  std::mutex mu;
  std::map<std::string, KVValueEntryWithType> found;
  std::optional<base::Error> first_failure;
  base::RunBounded(keys.size(), kFetchesAtOnce, [&](size_t i) {
    auto entry = opened->Get(keys[i]);
    std::lock_guard lock(mu);
    if (!entry.ok()) {
      if (!first_failure) first_failure = base::Error::Wrap("failed to get jetstream kv key", entry.error());
      return;
    }
    found[keys[i]] = WithLanguage(std::move(*entry));
  });
  if (first_failure) {
    log_.Error("failed to get jetstream kv key", {{"connectionID", connection_id}, logging::Err(*first_failure)});
    return *first_failure;
  }
  return found;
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
