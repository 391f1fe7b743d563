// The update queue of one subscriber. The manager delivers into it without
// ever waiting: when the reader lags behind, pending difference updates are
// merged (each activity once, in its latest state) and a full update
// replaces everything still pending, so the queue stays small and no state
// is lost however slowly the reader reads.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "activity/activity_status.h"
#include "base/channel.h"

namespace zorv::activity {

class Subscription {
 public:
  Subscription(std::string connection_id, Update first);
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  // Waits for the next update; nothing once the subscription has ended.
  std::optional<Update> Next();
  // As Next, but gives up after timeout (then closed() tells the two apart).
  std::optional<Update> Next(std::chrono::milliseconds timeout);
  bool closed() const { return pending_.closed(); }

  const std::string& connection_id() const { return connection_id_; }

  // Used by the manager.
  void Deliver(Update update);
  void Close() { pending_.CloseAndDiscard(); }

 private:
  const std::string connection_id_;
  // At most a full update and a difference update after it.
  base::Channel<Update> pending_{2};
};

}  // namespace zorv::activity
