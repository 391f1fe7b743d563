#include "activity/subscription.h"

#include <algorithm>
#include <deque>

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
  pending_.TrySend(std::move(first));
}

void Subscription::Deliver(Update update) {
  pending_.TrySendMerged(std::move(update), [](std::deque<Update>& pending, Update& update) {
    if (update.type == UpdateType::kFull) {
      // The manager delivers in order, so everything pending is older.
      pending.clear();
      return false;
    }
    if (!pending.empty() && pending.back().type == UpdateType::kDiff) {
      MergeDiff(pending.back(), std::move(update));
      return true;
    }
    return false;
  });
}

std::optional<Update> Subscription::Next() { return pending_.Receive(); }

std::optional<Update> Subscription::Next(std::chrono::milliseconds timeout) {
  return pending_.ReceiveUntil(std::chrono::steady_clock::now() + timeout);
}

}  // namespace zorv::activity
