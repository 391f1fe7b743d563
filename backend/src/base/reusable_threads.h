// Runs jobs on threads that, once a job returns, wait a while for the next
// one before they end. A thread that waits is woken at once, while a new
// thread on a busy machine may wait milliseconds for its first turn: code
// that starts a short-lived thread per request pays that on every request.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_starter.h"

namespace zorv::base {

class ReusableThreads {
 public:
  // Starts one thread, or says why it cannot. Without one, std::thread.
  using Starter = ThreadStarter;

  explicit ReusableThreads(std::chrono::milliseconds idle_life, Starter start = {});
  // Stops (see Stop).
  ~ReusableThreads();
  ReusableThreads(const ReusableThreads&) = delete;
  ReusableThreads& operator=(const ReusableThreads&) = delete;

  // Runs job on a waiting thread, or else on a new one. Fails (and drops
  // the job unrun) after Stop or when no thread can be started.
  Status Run(std::function<void()> job);
  // Refuses new jobs, ends the waiting threads and joins every thread once
  // its job has returned. Called from inside a job, that job's thread is
  // detached instead: it ends on its own when the job returns, and this
  // object must outlive it.
  void Stop();
  // Threads alive now, running a job or waiting for one.
  size_t Threads() const;
  // Of those, the ones waiting for a job.
  size_t Waiting() const;

 private:
  // Its fields are under the owner's mu_.
  struct Worker {
    std::thread thread;
    std::function<void()> job;
    CondVar wake;
    bool finished = false;
  };
  void Loop(Worker& worker) EXCLUDES(mu_);
  void JoinFinishedLocked() REQUIRES(mu_);

  const std::chrono::milliseconds idle_life_;
  const Starter start_;
  mutable Mutex mu_;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::list<Worker> workers_ GUARDED_BY(mu_);
  std::vector<Worker*> waiting_ GUARDED_BY(mu_);
};

}  // namespace zorv::base
