/*
 * Stores the bucket tree in two SQLite tables: one row per bucket with its parent's ID, and one
 * row per entry with its bucket's ID. RunTx carries every View and Update: it takes the mutex,
 * begins a SQLite transaction, hands the callback a SqliteTx and then commits or rolls back. The
 * single connection and its cached statements are shared by all transactions, so they may be used
 * only under that mutex. Storage failures are remembered in the SqliteTx, which lets RunTx refuse
 * a commit even if the callback overlooked one.
 */
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "datastore/datastore.h"
#include "platform/file_lock.h"

namespace zorv::datastore {
namespace {

namespace fs = std::filesystem;

// One transaction, so that a fresh file is set up with one commit.
constexpr const char* kSchema = R"sql(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS buckets (
  id     INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name   BLOB NOT NULL,
  UNIQUE (parent, name)
);
CREATE TABLE IF NOT EXISTS entries (
  bucket INTEGER NOT NULL,
  key    BLOB NOT NULL,
  value  BLOB NOT NULL,
  PRIMARY KEY (bucket, key)
) WITHOUT ROWID;
COMMIT;
)sql";

base::Error SqliteError(sqlite3* db, std::string_view what) {
  // The message belongs to the connection's latest call, so build the error before making another
  // call on it. The handle is null when SQLite could not allocate one.
  return base::Error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

base::Status Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return base::Ok();
  // Copied before the free below, since SQLite owns the message's memory.
  std::string text = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return base::Error(text);
}

// Binds blobs so that keys and names compare byte by byte. A zero-length
// blob needs a non-null pointer, or SQLite binds NULL.
void BindBlob(sqlite3_stmt* stmt, int index, std::string_view bytes) {
  static const char kEmpty = 0;
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
  sqlite3_bind_blob64(stmt, index, bytes.empty() ? &kEmpty : bytes.data(), bytes.size(),
                      SQLITE_TRANSIENT);
}

// The view points into SQLite's memory and ends with the next step or reset of the statement;
// callers copy it into a string first.
std::string_view ColumnBytes(sqlite3_stmt* stmt, int column) {
  const void* data = sqlite3_column_blob(stmt, column);
  int size = sqlite3_column_bytes(stmt, column);
  if (data == nullptr || size <= 0) return {};
  return std::string_view(static_cast<const char*>(data), static_cast<size_t>(size));
}

// Resets a cached statement when the use ends.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~StatementUse() {
    // A statement left mid-result would keep its read open and could not be bound anew. Clearing
    // the bindings as well keeps this use's values out of the next one.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// Prepared statements, kept for the life of the connection.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache() { Clear(); }

  sqlite3* db() const { return db_; }

  // nullptr when the statement does not prepare.
  sqlite3_stmt* Get(const char* sql) {
    // Looked up by the SQL text, not by the pointer, so equal text from different places shares
    // one statement. Two uses of the same text must therefore not overlap.
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    // The persistent flag tells SQLite that the statement will be kept and reused for long.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
      return nullptr;
    }
    statements_.emplace(sql, stmt);
    return stmt;
  }

  void Clear() {
    // Every statement must be finalized before the connection can close; sqlite3_close refuses
    // while any remain.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
  }

 private:
  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*> statements_;
};

// One transaction over the open database. The first storage failure is
// kept: the transaction then ends with it and is never committed.
class SqliteTx : public Tx {
 public:
  SqliteTx(StatementCache& statements, bool writable) : Tx(writable), statements_(statements) {}

  const base::Status& failure() const { return failure_; }

 protected:
  std::optional<int64_t> FindBucket(int64_t parent, std::string_view name) override {
    sqlite3_stmt* stmt = Prepare("SELECT id FROM buckets WHERE parent = ?1 AND name = ?2");
    if (!stmt) return std::nullopt;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, parent);
    BindBlob(stmt, 2, name);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return sqlite3_column_int64(stmt, 0);
    // An absent bucket and a failed lookup both return nothing; only the recorded failure tells
    // them apart, and it stops the commit.
    if (rc != SQLITE_DONE) Fail("find bucket");
    return std::nullopt;
  }

  base::Result<int64_t> CreateBucket(int64_t parent, std::string_view name) override {
    sqlite3_stmt* stmt = Prepare("INSERT INTO buckets (parent, name) VALUES (?1, ?2)");
    // Prepare has already recorded a failure, so there is an error here to return, though it may
    // be an earlier one.
    if (!stmt) return failure_.error();
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, parent);
    BindBlob(stmt, 2, name);
    // A name already present under this parent breaks the UNIQUE rule and fails the whole
    // transaction, which is why callers look for the bucket first.
    if (sqlite3_step(stmt) != SQLITE_DONE) return Fail("create bucket");
    // The id column is an INTEGER PRIMARY KEY, so it is the rowid itself.
    return sqlite3_last_insert_rowid(statements_.db());
  }

  base::Status RemoveBucket(int64_t id) override {
    // Collects the bucket and all its descendants. If bucket 3 holds 5 and 5 holds 8, the walk
    // starts from the bound 3, then finds 5, then 8.
    static constexpr const char* kSubtree =
        "WITH RECURSIVE subtree(id) AS (SELECT ?1 UNION ALL "
        "SELECT buckets.id FROM buckets JOIN subtree ON buckets.parent = subtree.id) ";
    static const std::string kDeleteEntries =
        std::string(kSubtree) + "DELETE FROM entries WHERE bucket IN (SELECT id FROM subtree)";
    static const std::string kDeleteBuckets =
        std::string(kSubtree) + "DELETE FROM buckets WHERE id IN (SELECT id FROM subtree)";
    // Entries go first because the walk reads the buckets table. With the buckets deleted first,
    // the second walk in that example would yield only 3 and leave the entries of 5 and 8 behind.
    for (const std::string* sql : {&kDeleteEntries, &kDeleteBuckets}) {
      sqlite3_stmt* stmt = Prepare(sql->c_str());
      if (!stmt) return failure_;
      StatementUse use(stmt);
      sqlite3_bind_int64(stmt, 1, id);
      if (sqlite3_step(stmt) != SQLITE_DONE) return Fail("delete bucket");
    }
    return base::Ok();
  }

  std::vector<std::string> ListBuckets(int64_t parent) override {
    std::vector<std::string> names;
    sqlite3_stmt* stmt = Prepare("SELECT name FROM buckets WHERE parent = ?1 ORDER BY name");
    if (!stmt) return names;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, parent);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) names.emplace_back(ColumnBytes(stmt, 0));
    if (rc != SQLITE_DONE) Fail("list buckets");
    return names;
  }

  std::optional<std::string> GetValue(int64_t bucket, std::string_view key) override {
    sqlite3_stmt* stmt = Prepare("SELECT value FROM entries WHERE bucket = ?1 AND key = ?2");
    if (!stmt) return std::nullopt;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, bucket);
    BindBlob(stmt, 2, key);
    int rc = sqlite3_step(stmt);
    // A stored empty value comes back as an empty string, distinct from the empty optional of a
    // missing key.
    if (rc == SQLITE_ROW) return std::string(ColumnBytes(stmt, 0));
    if (rc != SQLITE_DONE) Fail("get value");
    return std::nullopt;
  }

  base::Status PutValue(int64_t bucket, std::string_view key, std::string_view value) override {
    sqlite3_stmt* stmt = Prepare(
        "INSERT INTO entries (bucket, key, value) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (bucket, key) DO UPDATE SET value = excluded.value");
    if (!stmt) return failure_;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, bucket);
    BindBlob(stmt, 2, key);
    BindBlob(stmt, 3, value);
    if (sqlite3_step(stmt) != SQLITE_DONE) return Fail("put value");
    return base::Ok();
  }

  base::Status DeleteValue(int64_t bucket, std::string_view key) override {
    sqlite3_stmt* stmt = Prepare("DELETE FROM entries WHERE bucket = ?1 AND key = ?2");
    if (!stmt) return failure_;
    StatementUse use(stmt);
    sqlite3_bind_int64(stmt, 1, bucket);
    BindBlob(stmt, 2, key);
    // Deleting a key that is not there also ends in SQLITE_DONE, so it succeeds.
    if (sqlite3_step(stmt) != SQLITE_DONE) return Fail("delete value");
    return base::Ok();
  }

  void ForEachValue(int64_t bucket,
                    const std::function<void(std::string_view, std::string_view)>& fn) override {
    // Read everything first, so fn may change the bucket while we go.
    std::vector<std::pair<std::string, std::string>> rows;
    {
      sqlite3_stmt* stmt =
          Prepare("SELECT key, value FROM entries WHERE bucket = ?1 ORDER BY key");
      if (!stmt) return;
      // The inner block resets the statement before fn runs. A callback that calls ForEach itself
      // gets the same cached statement and would otherwise disturb this loop.
      StatementUse use(stmt);
      sqlite3_bind_int64(stmt, 1, bucket);
      int rc;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        rows.emplace_back(ColumnBytes(stmt, 0), ColumnBytes(stmt, 1));
      }
      // After a failed read fn is not called at all, so it never sees part of a bucket.
      if (rc != SQLITE_DONE) {
        Fail("read bucket");
        return;
      }
    }
    for (const auto& [key, value] : rows) fn(key, value);
  }

 private:
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* stmt = statements_.Get(sql);
    if (!stmt) Fail("prepare statement");
    return stmt;
  }

  base::Error Fail(std::string_view what) {
    base::Error error = SqliteError(statements_.db(), what);
    // Later errors are often consequences of the first, so the first is kept for RunTx while the
    // caller still gets its own.
    if (failure_.ok()) failure_ = error;
    return error;
  }

  StatementCache& statements_;
  base::Status failure_;
};

}  // namespace

struct SqliteDatastore::Impl {
  // Also cleans up when Open fails partway, before any SqliteDatastore exists to call Close.
  ~Impl() { CloseLocked().IgnoreError(); }

  base::Status CloseLocked() REQUIRES(mu) {
    // Close, the datastore's destructor and this struct's destructor can all arrive here; only the
    // first does the work.
    if (closed) return base::Ok();
    closed = true;
    // Finalizes the statements, without which sqlite3_close would report the connection busy.
    statements.reset();
    base::Status status;
    if (db != nullptr && sqlite3_close(db) != SQLITE_OK) {
      status = SqliteError(db, "close " + file.string());
      // Takes the handle over even when something still uses it: SQLite frees it once the last
      // user is finished.
      sqlite3_close_v2(db);
    }
    db = nullptr;
    // Released only after the database is closed, so another process waiting for the file does not
    // get it early.
    lock.reset();
    return status;
  }

  fs::path file;
  // Serialises transactions and Close.
  base::Mutex mu;
  std::unique_ptr<platform::FileLock> lock GUARDED_BY(mu);
  sqlite3* db GUARDED_BY(mu) = nullptr;
  std::unique_ptr<StatementCache> statements GUARDED_BY(mu);
  bool closed GUARDED_BY(mu) = false;
  // The thread inside a transaction, to refuse a nested one instead of deadlocking.
  std::atomic<std::thread::id> tx_thread{};
};

SqliteDatastore::SqliteDatastore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SqliteDatastore::~SqliteDatastore() { Close().IgnoreError(); }

const std::filesystem::path& SqliteDatastore::path() const { return impl_->file; }

base::Result<std::unique_ptr<SqliteDatastore>> SqliteDatastore::Open(
    const std::filesystem::path& db_dir, const logging::Logger& log,
    std::chrono::milliseconds lock_wait) {
  auto impl = std::make_unique<Impl>();
  impl->file = db_dir / "zorv.db";
  // No other thread sees the database yet: held only for the fields' guards.
  base::MutexLock opening(impl->mu);
  log.Info("opening db", {{"dbFile", impl->file.string()}, {"dbDir", db_dir.string()}});

  auto fail = [&](const base::Error& error) -> base::Result<std::unique_ptr<SqliteDatastore>> {
    log.Error("Could not open database", {logging::Err(error)});
    return error;
  };

  // The lock is held on a descriptor of its own for as long as the database
  // is open; SQLite's own locks are of another kind and do not interfere.
  base::Result<std::unique_ptr<platform::FileLock>> lock = platform::FileLock::Acquire(impl->file, 0600, lock_wait);
  // On this and each later failure, impl goes out of scope and closes whatever was opened so far.
  if (!lock.ok()) return fail(lock.error());
  impl->lock = std::move(lock.value());

  // NOMUTEX leaves out SQLite's own locking of the connection; the mutex in Impl takes its place.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(impl->file.c_str(), &impl->db, flags, nullptr) != SQLITE_OK) {
    return fail(SqliteError(impl->db, "open " + impl->file.string()));
  }
  impl->statements = std::make_unique<StatementCache>(impl->db);
  // A new database holds nothing yet, so its creation (the switch to WAL and
  // the schema) waits for no sync; every later write syncs as usual.
  std::error_code size_error;
  // Fresh means an empty main file with no "-wal" file beside it, since a write-ahead log can hold
  // data not yet in the main file. If the size cannot be read, the database is treated as
  // existing.
  const bool fresh = fs::file_size(impl->file, size_error) == 0 && !size_error &&
                     !fs::exists(impl->file.string() + "-wal", size_error);
  std::vector<const char*> steps = {"PRAGMA synchronous = NORMAL", "PRAGMA journal_mode = WAL", kSchema};
  // The last step turns syncing back on for the rest of the connection's life. It stands after the
  // schema's COMMIT because SQLite does not change this setting inside a transaction.
  if (fresh) steps = {"PRAGMA synchronous = OFF", "PRAGMA journal_mode = WAL", kSchema, "PRAGMA synchronous = NORMAL"};
  for (const char* sql : steps) {
    if (base::Status status = Exec(impl->db, sql); !status.ok()) {
      // A failure inside the schema script skips its COMMIT and leaves the transaction open;
      // autocommit being off shows that.
      if (!sqlite3_get_autocommit(impl->db)) Exec(impl->db, "ROLLBACK").IgnoreError();
      return fail(base::Error::Wrap("prepare " + impl->file.string(), status.error()));
    }
  }
  return std::unique_ptr<SqliteDatastore>(new SqliteDatastore(std::move(impl)));
}

base::Status SqliteDatastore::View(const TxFn& fn) { return RunTx(/*writable=*/false, fn); }

base::Status SqliteDatastore::Update(const TxFn& fn) { return RunTx(/*writable=*/true, fn); }

base::Status SqliteDatastore::RunTx(bool writable, const TxFn& fn) {
  // Checked before locking, as the mutex is what a nested call would wait on forever. Reading
  // without the mutex is enough: the value equals this thread's ID only if this thread stored it.
  if (impl_->tx_thread.load() == std::this_thread::get_id()) {
    return base::Error("a transaction is already open on this thread");
  }
  base::MutexLock lock(impl_->mu);
  if (impl_->closed) return base::Error("database not open", base::ErrorKind::kFailedPrecondition);
  impl_->tx_thread = std::this_thread::get_id();
  // Declared after the lock, so it is destroyed first and clears the ID while the mutex is still
  // held. Clearing it later could wipe the ID of the next thread's transaction.
  struct ClearThread {
    Impl& impl;
    ~ClearThread() { impl.tx_thread = std::thread::id(); }
  } clear_thread{*impl_};

  // IMMEDIATE takes SQLite's write lock at the start, so a lock conflict shows up before fn has
  // run.
  if (base::Status status = Exec(impl_->db, writable ? "BEGIN IMMEDIATE" : "BEGIN"); !status.ok()) {
    return base::Error::Wrap("begin transaction", status.error());
  }
  SqliteTx tx(*impl_->statements, writable);
  base::Status result;
  // An exception becomes an ordinary error, so it still reaches the rollback below; left to
  // escape, it would leave the transaction open on the shared connection.
  try {
    result = fn(tx);
  } catch (const std::exception& e) {
    result = base::Error(std::string("transaction failed: ") + e.what());
  } catch (...) {
    result = base::Error("transaction failed");
  }
  // Reads such as GetValue cannot return an error, so fn may report success after a storage
  // failure; this replaces that success.
  if (result.ok() && !tx.failure().ok()) result = tx.failure();
  // A read-only transaction has nothing to commit and also ends by rollback, returning fn's own
  // result.
  if (!writable || !result.ok()) {
    Exec(impl_->db, "ROLLBACK").IgnoreError();
    return result;
  }
  if (base::Status status = Exec(impl_->db, "COMMIT"); !status.ok()) {
    Exec(impl_->db, "ROLLBACK").IgnoreError();  // the commit's error is the one to report
    return base::Error::Wrap("commit", status.error());
  }
  return base::Ok();
}

base::Status SqliteDatastore::Close() {
  base::MutexLock lock(impl_->mu);
  return impl_->CloseLocked();
}

}  // namespace zorv::datastore
