// The background tasks of object transfers. Each task runs on a thread of
// its own under a context that ends when its activity ends (abort) or when
// the owner stops; the owner joins every thread before it goes.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "activity/activity.h"
#include "base/context.h"

namespace zorv::objectstore {

class TransferTasks {
 public:
  explicit TransferTasks(const base::ContextPtr& root_ctx);
  // Stops and joins every task.
  ~TransferTasks();
  TransferTasks(const TransferTasks&) = delete;
  TransferTasks& operator=(const TransferTasks&) = delete;

  // Runs work(ctx) on its own thread. ctx ends when the activity ends or
  // the owner stops; in the latter case the activity is aborted, so that
  // no transfer stays listed as running.
  void Run(std::shared_ptr<activity::Activity> activity, std::function<void(const base::ContextPtr&)> work);

 private:
  struct Task {
    std::thread thread;
    bool done = false;
  };
  void JoinFinishedLocked();

  base::ContextPtr ctx_;
  std::mutex mu_;
  std::list<Task> tasks_;  // guarded by mu_
};

}  // namespace zorv::objectstore
