#include "activity/subscription.h"

#include <algorithm>

namespace zorv::activity {

namespace {

// Adds the newer states of `later` to `earlier`: an activity already listed
// is replaced where it stands, others are appended.
void MergeDiff(Update& earlier, Update later) {
  for (auto& status : later.activities) {
    auto it = std::find_if(earlier.activities.begin(), earlier.activities.end(),
                           [&](const ActivityStatus& s) { return s.id == status.id; });
    if (it != earlier.activities.end()) {
      *it = std::move(status);
    } else {
      earlier.activities.push_back(std::move(status));
    }
  }
}

}  // namespace

Subscription::Subscription(std::string connection_id, Update first)
    : connection_id_(std::move(connection_id)) {
  pending_.push_back(std::move(first));
}

void Subscription::Deliver(Update update) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    if (update.type == UpdateType::kFull) {
      // The manager delivers in order, so everything pending is older.
      pending_.clear();
      pending_.push_back(std::move(update));
    } else if (!pending_.empty() && pending_.back().type == UpdateType::kDiff) {
      MergeDiff(pending_.back(), std::move(update));
    } else {
      pending_.push_back(std::move(update));
    }
  }
  cv_.notify_all();
}

void Subscription::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    pending_.clear();
  }
  cv_.notify_all();
}

bool Subscription::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::optional<Update> Subscription::PopLocked() {
  if (closed_ || pending_.empty()) return std::nullopt;
  Update update = std::move(pending_.front());
  pending_.pop_front();
  return update;
}

std::optional<Update> Subscription::Next() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return closed_ || !pending_.empty(); });
  return PopLocked();
}

std::optional<Update> Subscription::Next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [this] { return closed_ || !pending_.empty(); });
  return PopLocked();
}

}  // namespace zorv::activity
