/*
 * Keeps values in two levels, selector to store and key to value. The outer lock covers only
 * finding or adding a store; its entries are then used under the store's own lock, so slow work on
 * one selector does not hold up the others.
 */
#include "cache/cache.h"

namespace zorv::cache {

// Tries the shared lock first, so the exclusive one is needed only when a store has to be created.
std::shared_ptr<Cache::Store> Cache::FindStore(std::string_view selector, bool create) {
  {
    base::ReaderMutexLock lock(mu_);
    const auto it = stores_.find(selector);
    if (it != stores_.end()) return it->second;
  }
  if (!create) return nullptr;
  base::MutexLock lock(mu_);
  // Another thread may have created it between the two locks.
  auto [it, inserted] = stores_.try_emplace(std::string(selector));
  if (inserted) it->second = std::make_shared<Store>();
  return it->second;
}

std::optional<std::any> Cache::Get(std::string_view selector, std::string_view key) {
  const std::shared_ptr<Store> store = FindStore(selector, /*create=*/false);
  if (!store) return std::nullopt;
  base::MutexLock lock(store->mu);
  const auto it = store->entries.find(key);
  if (it == store->entries.end()) return std::nullopt;
  // Copies the value while the lock is held, so a later Set or Clear cannot affect what the caller
  // got.
  return it->second;
}

bool Cache::Set(std::string_view selector, std::string_view key, std::any value) {
  const std::shared_ptr<Store> store = FindStore(selector, /*create=*/true);
  base::MutexLock lock(store->mu);
  store->entries.insert_or_assign(std::string(key), std::move(value));
  return true;
}

void Cache::Clear(std::string_view selector) {
  Entries dropped = Take(selector);
  // The values are destroyed here, outside the store's lock.
}

Cache::Entries Cache::Take(std::string_view selector) {
  Entries taken;
  const std::shared_ptr<Store> store = FindStore(selector, /*create=*/false);
  if (!store) return taken;
  base::MutexLock lock(store->mu);
  // Swapping takes constant time however many entries there are, and leaves the store in place,
  // empty.
  taken.swap(store->entries);
  return taken;
}

}  // namespace zorv::cache
