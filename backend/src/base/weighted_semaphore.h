// A count of units (bytes in memory, say) shared by threads: each takes
// some before its work and gives them back after, and waits while too few
// are free. A request for more than the whole capacity takes all of it, so
// that it still runs, alone.
#pragma once

#include <cstdint>

#include "base/mutex.h"

namespace zorv::base {

class WeightedSemaphore {
 public:
  explicit WeightedSemaphore(uint64_t capacity) : capacity_(capacity), free_(capacity) {}
  WeightedSemaphore(const WeightedSemaphore&) = delete;
  WeightedSemaphore& operator=(const WeightedSemaphore&) = delete;

  // Takes units (at most the capacity) once that many are free; the
  // answer is what was taken, for Release.
  uint64_t Acquire(uint64_t units);
  void Release(uint64_t units);

  // Holds units for as long as it lives.
  class Hold {
   public:
    Hold(WeightedSemaphore& semaphore, uint64_t units) : semaphore_(semaphore), units_(semaphore.Acquire(units)) {}
    ~Hold() { semaphore_.Release(units_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    WeightedSemaphore& semaphore_;
    uint64_t units_;
  };

 private:
  const uint64_t capacity_;
  Mutex mu_;
  CondVar freed_;
  uint64_t free_ GUARDED_BY(mu_);
};

}  // namespace zorv::base
