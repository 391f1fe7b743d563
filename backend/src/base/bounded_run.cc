#include "base/bounded_run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace zorv::base {
namespace {

// What the items share: the next one to start and the first failure.
class Items {
 public:
  Items(size_t count, const Context* stop) : count_(count), stop_(stop) {}

  // The next item to run; none when none is left or stop has ended.
  std::optional<size_t> Take() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (next_ >= count_ || (stop_ != nullptr && stop_->Done())) return std::nullopt;
    return next_++;
  }
  // The index of the first item not started.
  size_t Next() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return next_;
  }
  void Failed(size_t item, const std::string& what) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (!failure_) failure_ = Error("task " + std::to_string(item) + " failed: " + what);
  }
  Status Outcome() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return failure_ ? Status(*failure_) : Ok();
  }

 private:
  const size_t count_;
  const Context* const stop_;
  Mutex mu_;
  size_t next_ GUARDED_BY(mu_) = 0;
  std::optional<Error> failure_ GUARDED_BY(mu_);
};

// Runs one item; an exception it throws stays here, as the item's failure.
void RunCaught(Items& items, size_t item, const std::function<void(size_t)>& run) {
  try {
    run(item);
  } catch (const std::exception& e) {
    items.Failed(item, e.what());
  } catch (...) {
    items.Failed(item, "unknown exception");
  }
}

// Runs the items in order until none is left or stop has ended; returns the
// index of the first item not started.
size_t RunUntil(const ThreadStarter& start, Items& items, size_t count, size_t limit,
                const std::function<void(size_t)>& run) {
  // Each worker takes the next item in list order until none is left or
  // stop has ended, so no more than `limit` items run at once.
  auto work = [&] {
    while (std::optional<size_t> item = items.Take()) RunCaught(items, *item, run);
  };
  // The calling thread is one of the workers: with a limit of one, or a
  // single item, no thread starts at all (on a busy machine a new thread
  // may wait long for its first turn).
  std::vector<std::thread> workers;
  const size_t width = std::min(count, std::max<size_t>(limit, 1));
  workers.reserve(width);
  for (size_t w = 1; w < width; ++w) {
    Result<std::thread> worker = start(work);
    if (!worker.ok()) break;  // fewer at once; the workers started take the rest
    workers.push_back(std::move(worker).value());
  }
  work();
  for (std::thread& worker : workers) worker.join();
  return items.Next();
}

}  // namespace

Status RunBounded(const ThreadStarter& start, size_t count, size_t limit, const ContextPtr& stop,
                  const std::function<void(size_t)>& run, const std::function<void(size_t)>& skipped) {
  Items items(count, stop.get());
  for (size_t i = RunUntil(start, items, count, limit, run); i < count; ++i) skipped(i);
  return items.Outcome();
}

Status RunBounded(const ThreadStarter& start, size_t count, size_t limit, const std::function<void(size_t)>& run) {
  Items items(count, nullptr);
  RunUntil(start, items, count, limit, run);
  return items.Outcome();
}

}  // namespace zorv::base
