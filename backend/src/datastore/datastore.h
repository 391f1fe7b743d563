// The backend's one database file: nested buckets of byte keys and values,
// used through transactions. Writing transactions run one at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "logging/logger.h"

namespace zorv::datastore {

class Tx;

// A bucket handle is valid only inside the transaction that produced it.
class Bucket {
 public:
  std::optional<std::string> Get(std::string_view key) const;
  // Fails in a read-only transaction.
  base::Status Put(std::string_view key, std::string_view value);
  base::Status Delete(std::string_view key);
  // Entries (not nested buckets) in ascending byte order of their keys.
  void ForEach(const std::function<void(std::string_view key, std::string_view value)>& fn) const;

  std::optional<Bucket> NestedBucket(std::string_view name) const;
  base::Result<Bucket> CreateBucketIfNotExists(std::string_view name);
  // Removes the nested bucket with everything inside it; fails when absent.
  base::Status DeleteBucket(std::string_view name);
  // Names of the nested buckets, in ascending byte order.
  std::vector<std::string> NestedBucketNames() const;

 private:
  friend class Tx;
  Bucket(Tx* tx, int64_t id) : tx_(tx), id_(id) {}
  Tx* tx_;
  int64_t id_;
};

class Tx {
 public:
  virtual ~Tx() = default;
  bool writable() const { return writable_; }

  // Buckets at the root of the database.
  std::optional<Bucket> GetBucket(std::string_view name);
  base::Result<Bucket> CreateBucketIfNotExists(std::string_view name);
  base::Status DeleteBucket(std::string_view name);
  // Names of the root buckets, in ascending byte order.
  std::vector<std::string> BucketNames();

 protected:
  explicit Tx(bool writable) : writable_(writable) {}
  friend class Bucket;
  // Storage primitives the bucket handles call; parent 0 is the root.
  virtual std::optional<int64_t> FindBucket(int64_t parent, std::string_view name) = 0;
  virtual base::Result<int64_t> CreateBucket(int64_t parent, std::string_view name) = 0;
  virtual base::Status RemoveBucket(int64_t id) = 0;
  virtual std::vector<std::string> ListBuckets(int64_t parent) = 0;
  virtual std::optional<std::string> GetValue(int64_t bucket, std::string_view key) = 0;
  virtual base::Status PutValue(int64_t bucket, std::string_view key, std::string_view value) = 0;
  virtual base::Status DeleteValue(int64_t bucket, std::string_view key) = 0;
  virtual void ForEachValue(int64_t bucket,
                            const std::function<void(std::string_view, std::string_view)>& fn) = 0;

 private:
  bool writable_;
};

using TxFn = std::function<base::Status(Tx&)>;

class Datastore {
 public:
  virtual ~Datastore() = default;
  // A read-only transaction.
  virtual base::Status View(const TxFn& fn) = 0;
  // A read-write transaction: committed when fn returns no error, else rolled back.
  virtual base::Status Update(const TxFn& fn) = 0;
};

// The SQLite implementation. The file is held under an exclusive lock for
// as long as it is open, so a second process cannot open it.
class SqliteDatastore : public Datastore {
 public:
  // Opens (creating with mode 0600) "zorv.db" in db_dir, waiting at most
  // lock_wait for another process to let go of the file.
  static base::Result<std::unique_ptr<SqliteDatastore>> Open(
      const std::filesystem::path& db_dir, const logging::Logger& log,
      std::chrono::milliseconds lock_wait = std::chrono::seconds(1));
  ~SqliteDatastore() override;

  base::Status View(const TxFn& fn) override;
  base::Status Update(const TxFn& fn) override;
  // Waits for transactions in progress, then closes; later transactions fail.
  base::Status Close();
  const std::filesystem::path& path() const;

 private:
  struct Impl;
  explicit SqliteDatastore(std::unique_ptr<Impl> impl);
  base::Status RunTx(bool writable, const TxFn& fn);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorv::datastore
