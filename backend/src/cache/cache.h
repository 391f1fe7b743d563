// Lists fetched from NATS, kept in memory per connection (the selector is
// the connection ID) without expiry until the connection's cache is cleared.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/mutex.h"

namespace zorv::cache {

// One store per selector, each safe on its own for concurrent reads, stores
// and clears. A selector's store is never removed, only emptied.
class Cache {
 public:
  Cache() = default;
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // The value stored under key for the selector, or nullopt.
  std::optional<std::any> Get(std::string_view selector, std::string_view key);
  // Stores the value; true when the store was taken (every store is).
  bool Set(std::string_view selector, std::string_view key, std::any value);
  using Entries = std::map<std::string, std::any, std::less<>>;

  // Empties the selector's store. A selector that has none stays without one.
  void Clear(std::string_view selector);
  // Clear, handing back what the store held: the caller lets go of it when
  // it suits it (freeing a large list takes a while).
  Entries Take(std::string_view selector);

 private:
  struct Store {
    base::Mutex mu;
    Entries entries GUARDED_BY(mu);
  };
  // The selector's store, created when create is true and it is absent.
  std::shared_ptr<Store> FindStore(std::string_view selector, bool create) EXCLUDES(mu_);

  base::SharedMutex mu_;
  std::map<std::string, std::shared_ptr<Store>, std::less<>> stores_ GUARDED_BY(mu_);
};

// A typed view of one key in every selector's store. Values are shared with
// every later reader: store immutable values or pointers to const.
template <typename T>
class TypedCache {
 public:
  TypedCache(Cache& cache, std::string key) : cache_(cache), key_(std::move(key)) {}

  // The stored value, or nullopt when none is stored or it is not a T.
  std::optional<T> Get(std::string_view selector) const {
    std::optional<std::any> stored = cache_.Get(selector, key_);
    if (!stored) return std::nullopt;
    const T* value = std::any_cast<T>(&*stored);
    if (value == nullptr) return std::nullopt;
    return *value;
  }

  bool Set(std::string_view selector, T value) const { return cache_.Set(selector, key_, std::any(std::move(value))); }

 private:
  Cache& cache_;
  std::string key_;
};

template <typename T>
TypedCache<T> NewTypedCache(Cache& cache, std::string key) {
  return TypedCache<T>(cache, std::move(key));
}

}  // namespace zorv::cache
