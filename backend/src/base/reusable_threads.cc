#include "base/reusable_threads.h"

#include <algorithm>

namespace zorv::base {

ReusableThreads::ReusableThreads(std::chrono::milliseconds idle_life, Starter start)
    : idle_life_(idle_life), start_(start ? std::move(start) : StartStdThread) {}

ReusableThreads::~ReusableThreads() { Stop(); }

Status ReusableThreads::Run(std::function<void()> job) {
  MutexLock lock(mu_);
  if (stopping_) return Error("no thread can take the job: stopping");
  JoinFinishedLocked();
  if (!waiting_.empty()) {
    Worker* worker = waiting_.back();
    waiting_.pop_back();
    worker->job = std::move(job);
    worker->wake.Signal();
    return Ok();
  }
  Worker& worker = workers_.emplace_back();
  worker.job = std::move(job);
  // The new thread takes its job once this lock is released.
  Result<std::thread> started = start_([this, &worker] { Loop(worker); });
  if (!started.ok()) {
    workers_.pop_back();
    return Error("cannot start a thread: " + started.error().message());
  }
  worker.thread = std::move(started).value();
  return Ok();
}

void ReusableThreads::Loop(Worker& worker) {
  MutexLock lock(mu_);
  while (worker.job) {
    std::function<void()> job = std::move(worker.job);
    worker.job = nullptr;
    lock.Unlock();
    job();
    job = nullptr;  // what the job holds is let go before the thread waits
    lock.Lock();
    if (stopping_) break;
    waiting_.push_back(&worker);
    worker.wake.WaitFor(mu_, idle_life_, [&]() REQUIRES(mu_) { return worker.job != nullptr || stopping_; });
    if (!worker.job) {
      waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), &worker), waiting_.end());
    }
  }
  worker.finished = true;
}

// A finished worker no longer needs the lock, so joining it here is quick.
void ReusableThreads::JoinFinishedLocked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (!it->finished) {
      ++it;
      continue;
    }
    if (it->thread.joinable()) it->thread.join();
    it = workers_.erase(it);
  }
}

void ReusableThreads::Stop() {
  std::vector<std::thread> threads;
  {
    MutexLock lock(mu_);
    stopping_ = true;
    for (Worker* worker : waiting_) worker->wake.Signal();
    // Moved out under the lock, so that Run's joins and these never meet.
    for (Worker& worker : workers_) threads.push_back(std::move(worker.thread));
  }
  for (std::thread& thread : threads) {
    if (!thread.joinable()) continue;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

size_t ReusableThreads::Threads() const {
  MutexLock lock(mu_);
  size_t alive = 0;
  for (const Worker& worker : workers_) alive += worker.finished ? 0 : 1;
  return alive;
}

size_t ReusableThreads::Waiting() const {
  MutexLock lock(mu_);
  return waiting_.size();
}

}  // namespace zorv::base
