/*
 * Keeps the recent changes of one watch in memory and passes new ones on to its subscribers. A
 * batch is turned into entries, added to the history and trimmed under the lock, then offered to
 * the queues after the lock is released. The list, the ID index and the byte count describe the
 * same entries and have to change together under mu_. A subscriber starts with a copy of the
 * history and gets later batches and state changes through its queue until it unsubscribes or the
 * context ends.
 */
#include "kv/watch_store.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "base/uuid.h"
#include "langutil/language.h"

namespace zorv::kv {

std::shared_ptr<WatchUpdates> WatchUpdates::New(base::ContextPtr ctx, size_t buffer_size, WatchStoreLimits limits) {
  std::shared_ptr<WatchUpdates> store(new WatchUpdates(ctx, buffer_size, limits));
  // The callback holds a weak pointer, so that its registration with the context does not keep the
  // store alive.
  std::weak_ptr<WatchUpdates> weak = store;
  store->on_done_ = ctx->OnDone([weak] {
    if (auto self = weak.lock()) self->CloseAll();
  });
  return store;
}

WatchUpdates::WatchUpdates(base::ContextPtr ctx, size_t buffer_size, WatchStoreLimits limits)
    : ctx_(std::move(ctx)), buffer_size_(buffer_size), limits_(limits) {}

WatchUpdates::~WatchUpdates() { ctx_->RemoveOnDone(on_done_); }

void WatchUpdates::CloseAll() {
  std::vector<std::shared_ptr<WatchUpdatesQueue>> queues;
  {
    base::MutexLock lock(mu_);
    // Set in the same locked section as the swap: a concurrent Subscribe either has its queue in
    // the swapped list or sees closed_ and closes the queue itself.
    closed_ = true;
    queues.swap(queues_);
  }
  for (auto& queue : queues) queue->Close();
}

std::shared_ptr<WatchUpdatesQueue> WatchUpdates::Subscribe() {
  auto queue = std::make_shared<WatchUpdatesQueue>(1);
  // Held from copying the history until the queue is listed, so a concurrent batch is either in
  // that copy or offered later, never both or neither.
  base::MutexLock lock(mu_);
  WatchNews first{WatchUpdateList(updates_.rbegin(), updates_.rend()), std::nullopt};
  if (state_.stopped) first.state = state_;
  (void)queue->TrySend(std::move(first));  // the queue is empty: never refused
  if (closed_) {
    queue->Close();
  } else {
    queues_.push_back(queue);
  }
  return queue;
}

void WatchUpdates::Unsubscribe(const std::shared_ptr<WatchUpdatesQueue>& queue) {
  {
    base::MutexLock lock(mu_);
    queues_.erase(std::remove(queues_.begin(), queues_.end(), queue), queues_.end());
  }
  queue->Close();
}

void WatchUpdates::PrependUpdates(const std::vector<Entry>& batch) {
  // Takes the tail of the batch: with 5 entries and a buffer size of 3, the loop runs over indexes
  // 2, 3 and 4. Language detection parses whole values, so the entries are built before the lock
  // is taken.
  const size_t n = std::min(batch.size(), buffer_size_);
  WatchUpdateList recorded;
  recorded.reserve(n);
  for (size_t i = batch.size() - n; i < batch.size(); ++i) {
    const Entry& entry = batch[i];
    auto update = std::make_shared<WatchUpdateEntry>();
    update->id = base::NewUuidV4();
    update->key = entry.key;
    update->value = entry.value;
    update->value_size = entry.value.size();
    update->language = std::string(langutil::DetectLanguage(entry.value));
    update->revision = entry.revision;
    update->created = entry.created;
    update->delta = entry.delta;
    update->operation = entry.operation;
    recorded.push_back(std::move(update));
  }
  std::vector<std::shared_ptr<WatchUpdatesQueue>> queues;
  {
    base::MutexLock lock(mu_);
    for (const auto& update : recorded) {
      updates_.push_back(update);
      updates_by_id_[update->id] = update;
      value_bytes_ += update->value.size();
    }
    // Trimming can drop entries of this very batch, yet they are still offered below; a later
    // lookup of such an ID finds nothing.
    TrimLocked();
    queues = queues_;
  }
  std::reverse(recorded.begin(), recorded.end());
  Offer(queues, WatchNews{std::move(recorded), std::nullopt});
}

void WatchUpdates::SetState(WatchState state) {
  std::vector<std::shared_ptr<WatchUpdatesQueue>> queues;
  {
    base::MutexLock lock(mu_);
    // Repeating the current state tells nobody; a new reason for the same stop counts as a change.
    if (state.stopped == state_.stopped && state.reason == state_.reason) return;
    state_ = state;
    queues = queues_;
  }
  Offer(queues, WatchNews{{}, std::move(state)});
}

void WatchUpdates::Offer(const std::vector<std::shared_ptr<WatchUpdatesQueue>>& queues,
                         const WatchNews& news) const {
  // A socket that has not taken its last item yet gets these changes in
  // front of the ones waiting there, and the newer state; what it holds
  // stays bounded.
  const size_t limit = buffer_size_;
  for (auto& queue : queues) {
    (void)queue->TrySendMerged(news, [limit](std::deque<WatchNews>& pending, WatchNews& newer) {
      if (pending.empty()) return false;
      WatchNews& waiting = pending.back();
      waiting.changes.insert(waiting.changes.begin(), newer.changes.begin(), newer.changes.end());
      // Changes are newest first, so the cut removes the oldest: with a limit of 3, d and e
      // joining a waiting c, b, a leave e, d, c.
      if (waiting.changes.size() > limit) waiting.changes.resize(limit);
      // Only the latest state survives: a stop followed by a resume before the subscriber reads
      // arrives as the resume alone.
      if (newer.state) waiting.state = std::move(newer.state);
      return true;
    });
  }
}

void WatchUpdates::TrimLocked() {
  // A single value above max_value_bytes empties the whole history, itself included, because
  // entries go from the oldest until the sum fits.
  while (!updates_.empty() && (updates_.size() > limits_.max_entries || value_bytes_ > limits_.max_value_bytes)) {
    value_bytes_ -= updates_.front()->value.size();
    updates_by_id_.erase(updates_.front()->id);
    updates_.pop_front();
  }
}

std::optional<WatchUpdateEntry> WatchUpdates::GetWatchUpdateEntryById(const std::string& id) const {
  base::ReaderMutexLock lock(mu_);
  auto it = updates_by_id_.find(id);
  if (it == updates_by_id_.end()) return std::nullopt;
  // Returns a copy, which stays valid when the entry is trimmed or cleared later.
  return *it->second;
}

void WatchUpdates::Clear() {
  base::MutexLock lock(mu_);
  updates_.clear();
  updates_by_id_.clear();
  // Has to be reset with the lists; a leftover sum would make TrimLocked drop new entries too
  // early.
  value_bytes_ = 0;
}

WatchUpdateList WatchUpdates::GetUpdates() const {
  base::ReaderMutexLock lock(mu_);
  return WatchUpdateList(updates_.begin(), updates_.end());
}

}  // namespace zorv::kv
