#include "base/bounded_run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace zorv::base {
namespace {

// Runs the items in order until none is left or stop has ended; returns the
// index of the first item not started.
size_t RunUntil(const ThreadStarter& start, size_t count, size_t limit, const Context* stop,
                const std::function<void(size_t)>& run) {
  struct {
    Mutex mu;
    size_t next GUARDED_BY(mu) = 0;
  } items;
  // Each worker takes the next item in list order until none is left or
  // stop has ended, so no more than `limit` items run at once.
  auto take = [&]() -> std::optional<size_t> {
    MutexLock lock(items.mu);
    if (items.next >= count || (stop != nullptr && stop->Done())) return std::nullopt;
    return items.next++;
  };
  // The calling thread is one of the workers: with a limit of one, or a
  // single item, no thread starts at all (on a busy machine a new thread
  // may wait long for its first turn).
  std::vector<std::thread> workers;
  const size_t width = std::min(count, std::max<size_t>(limit, 1));
  workers.reserve(width);
  auto work = [&] {
    while (std::optional<size_t> item = take()) run(*item);
  };
  for (size_t w = 1; w < width; ++w) {
    Result<std::thread> worker = start(work);
    if (!worker.ok()) break;  // fewer at once; the workers started take the rest
    workers.push_back(std::move(worker).value());
  }
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    failure = std::current_exception();  // the other workers still use this frame
  }
  for (std::thread& worker : workers) worker.join();
  if (failure) std::rethrow_exception(failure);
  MutexLock lock(items.mu);
  return items.next;
}

}  // namespace

void RunBounded(size_t count, size_t limit, const ContextPtr& stop, const std::function<void(size_t)>& run,
                const std::function<void(size_t)>& skipped) {
  for (size_t i = RunUntil(StartStdThread, count, limit, stop.get(), run); i < count; ++i) skipped(i);
}

void RunBounded(size_t count, size_t limit, const std::function<void(size_t)>& run) {
  RunUntil(StartStdThread, count, limit, nullptr, run);
}

void RunBounded(const ThreadStarter& start, size_t count, size_t limit, const std::function<void(size_t)>& run) {
  RunUntil(start, count, limit, nullptr, run);
}

}  // namespace zorv::base
