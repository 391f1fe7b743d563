/*
 * Keeps the free count under one mutex; Acquire sleeps until its share fits.
 */
#include "base/weighted_semaphore.h"

#include <algorithm>

namespace zorv::base {

uint64_t WeightedSemaphore::Acquire(uint64_t units) {
  units = std::min(units, capacity_);
  if (units == 0) return 0;
  MutexLock lock(mu_);
  freed_.Wait(mu_, [&]() REQUIRES(mu_) { return free_ >= units; });
  free_ -= units;
  return units;
}

void WeightedSemaphore::Release(uint64_t units) {
  if (units == 0) return;
  {
    MutexLock lock(mu_);
    free_ += units;
  }
  // Wakes all waiters, since they may need different amounts.
  freed_.SignalAll();
}

}  // namespace zorv::base
