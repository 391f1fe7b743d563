// The background tasks of object transfers. Each task runs on a thread of
// its own under a context that ends when its activity ends (abort) or when
// the owner stops; the owner joins every thread before it goes.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "activity/activity.h"
#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "platform/env.h"

namespace zorv::objectstore {

class TransferTasks {
 public:
  // env starts the tasks' threads.
  TransferTasks(platform::Env& env, const base::ContextPtr& root_ctx);
  // Stops and joins every task.
  ~TransferTasks();
  TransferTasks(const TransferTasks&) = delete;
  TransferTasks& operator=(const TransferTasks&) = delete;

  // Runs work(ctx) on its own thread. ctx ends when the activity ends or
  // the owner stops; in the latter case the activity is aborted, so that
  // no transfer stays listed as running. Fails, with nothing run, when no
  // thread can be started.
  base::Status Run(std::shared_ptr<activity::Activity> activity, std::function<void(const base::ContextPtr&)> work);

 private:
  struct Task {
    std::thread thread;
    bool done = false;  // under the owner's mu_
  };
  void JoinFinishedLocked() REQUIRES(mu_);

  platform::Env& env_;
  base::ContextPtr ctx_;
  base::Mutex mu_;
  std::list<Task> tasks_ GUARDED_BY(mu_);
};

}  // namespace zorv::objectstore
