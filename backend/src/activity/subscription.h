// The update queue of one subscriber. The manager delivers into it without
// ever waiting: when the reader lags behind, pending difference updates are
// merged (each activity once, in its latest state) and a full update
// replaces everything still pending, so the queue stays small and no state
// is lost however slowly the reader reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "activity/activity_status.h"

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
  bool closed() const;

  const std::string& connection_id() const { return connection_id_; }

  // Used by the manager.
  void Deliver(Update update);
  void Close();

 private:
  std::optional<Update> PopLocked();

  const std::string connection_id_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Update> pending_;
  bool closed_ = false;
};

}  // namespace zorv::activity
