/*
 * Runs each transfer on its own thread and keeps the threads in a list guarded by mu_. Run first
 * joins threads that have finished, then adds a task; the destructor cancels the shared context
 * and joins the rest.
 */
#include "objectstore/transfer_tasks.h"

#include <utility>

namespace zorv::objectstore {

TransferTasks::TransferTasks(platform::Env& env, const base::ContextPtr& root_ctx)
    : env_(env), ctx_(base::Context::WithCancel(root_ctx)) {}

TransferTasks::~TransferTasks() {
  ctx_->Cancel();
  std::list<Task> tasks;
  {
    // The list is emptied under the lock but joined outside it, because each thread needs mu_ to
    // mark itself done. Swapping keeps the list's nodes, so their task references stay valid.
    base::MutexLock lock(mu_);
    tasks.swap(tasks_);
  }
  for (Task& task : tasks) task.thread.join();
}

void TransferTasks::JoinFinishedLocked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    it->thread.join();
    it = tasks_.erase(it);
  }
}

base::Status TransferTasks::Run(std::shared_ptr<activity::Activity> activity,
                                std::function<void(const base::ContextPtr&)> work) {
  base::MutexLock lock(mu_);
  JoinFinishedLocked();
  Task& task = tasks_.emplace_back();
  base::ContextPtr owner = ctx_;
  // The new thread marks its task done only once this lock is released.
  auto thread = env_.StartThread([this, &task, owner, activity = std::move(activity), work = std::move(work)] {
    base::ContextPtr ctx = base::Context::WithCancel(activity->Ctx());
    uint64_t handle = owner->OnDone([ctx] { ctx->Cancel(); });
    work(ctx);
    owner->RemoveOnDone(handle);
    if (owner->Done() && activity->Status().result.empty()) activity->Abort();
    base::MutexLock done_lock(mu_);
    task.done = true;
  });
  if (!thread.ok()) {
    // The lock has been held since emplace_back, so the last task is still this one.
    tasks_.pop_back();
    return thread.error();
  }
  task.thread = std::move(thread).value();
  return base::Ok();
}

}  // namespace zorv::objectstore
