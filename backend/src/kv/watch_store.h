// The store of one running watch: the recorded changes (its history), each
// by a random ID, and the sockets subscribed to new batches.
//
// The history is bounded: it keeps the newest entries, at most
// max_entries of them and at most max_value_bytes of values, so that a busy
// bucket cannot grow the backend's memory without limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/context.h"
#include "base/mutex.h"
#include "kv/entry.h"

namespace zorv::kv {

// One recorded change.
struct WatchUpdateEntry {
  std::string id;  // UUID version 4
  std::string key;
  std::string value;
  uint64_t value_size = 0;
  std::string language;
  uint64_t revision = 0;
  std::chrono::system_clock::time_point created;
  uint64_t delta = 0;
  Operation operation = Operation::kPut;
};

using WatchUpdateList = std::vector<std::shared_ptr<const WatchUpdateEntry>>;

// Whether the watch receives changes: none while the connection to its
// server is down.
struct WatchState {
  bool stopped = false;
  std::string reason;  // why it stopped
};

// What a subscriber takes from its queue: changes, newest first, and the
// watch's state when it changed since the subscriber last took something.
struct WatchNews {
  WatchUpdateList changes;
  std::optional<WatchState> state;
};
// Holds one item at most; what is offered while it waits joins it.
using WatchUpdatesQueue = base::Channel<WatchNews>;

struct WatchStoreLimits {
  size_t max_entries = 1000;
  size_t max_value_bytes = 32 * 1024 * 1024;
};

class WatchUpdates : public std::enable_shared_from_this<WatchUpdates> {
 public:
  // buffer_size: at most this many changes are recorded from one batch.
  // Every queue closes when ctx ends.
  static std::shared_ptr<WatchUpdates> New(base::ContextPtr ctx, size_t buffer_size, WatchStoreLimits limits = {});
  ~WatchUpdates();
  WatchUpdates(const WatchUpdates&) = delete;
  WatchUpdates& operator=(const WatchUpdates&) = delete;

  // A new queue whose first item holds the whole history, newest first
  // (also when empty), and the state when the watch is stopped. Already
  // closed when the watch has ended.
  std::shared_ptr<WatchUpdatesQueue> Subscribe();
  // Removes and closes the queue.
  void Unsubscribe(const std::shared_ptr<WatchUpdatesQueue>& queue);

  // Records the newest buffer_size entries of the batch (arrival order,
  // oldest first) and offers them, newest first, to every queue without
  // waiting.
  void PrependUpdates(const std::vector<Entry>& batch);
  // Tells every queue when the state changes.
  void SetState(WatchState state);
  std::optional<WatchUpdateEntry> GetWatchUpdateEntryById(const std::string& id) const;
  // Empties the history; subscribers are not told.
  void Clear();
  // The history, oldest first.
  WatchUpdateList GetUpdates() const;

  size_t buffer_size() const { return buffer_size_; }

 private:
  WatchUpdates(base::ContextPtr ctx, size_t buffer_size, WatchStoreLimits limits);
  void CloseAll() EXCLUDES(mu_);
  // Drops the oldest entries until the limits hold.
  void TrimLocked() REQUIRES(mu_);
  // Offers the news to each queue without waiting: news still waiting in a
  // queue takes the newer in, so that nothing is skipped.
  void Offer(const std::vector<std::shared_ptr<WatchUpdatesQueue>>& queues, const WatchNews& news) const;

  const base::ContextPtr ctx_;
  const size_t buffer_size_;
  const WatchStoreLimits limits_;
  uint64_t on_done_ = 0;
  mutable base::SharedMutex mu_;
  bool closed_ GUARDED_BY(mu_) = false;
  std::deque<std::shared_ptr<const WatchUpdateEntry>> updates_ GUARDED_BY(mu_);
  std::map<std::string, std::shared_ptr<const WatchUpdateEntry>> updates_by_id_ GUARDED_BY(mu_);
  size_t value_bytes_ GUARDED_BY(mu_) = 0;
  WatchState state_ GUARDED_BY(mu_);
  std::vector<std::shared_ptr<WatchUpdatesQueue>> queues_ GUARDED_BY(mu_);
};

}  // namespace zorv::kv
