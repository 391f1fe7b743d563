// Runs a list of items on tasks of their own, with a bound on how many run
// at once.
#pragma once

#include <cstddef>
#include <functional>

#include "base/context.h"
#include "base/error.h"
#include "base/thread_starter.h"

namespace zorv::base {

// Starts run(i) for i = 0, 1, ... in order, at most `limit` at a time, on
// the calling thread and up to limit - 1 threads started with `start` (an
// Env's, so that a test can refuse them), and returns when every started
// item has returned. As many items run at once as the limit and the count
// allow; fewer only when a thread cannot be started. Once `stop` has ended
// no further item starts; skipped(i) is called for each of those instead
// (on the caller's task), so every item is accounted for exactly once.
//
// An item whose run throws still counts as run, and the others go on; the
// first such failure is returned ("task <i> failed: <what>") once every
// started item has returned. What that item was to leave behind is missing.
Status RunBounded(const ThreadStarter& start, size_t count, size_t limit, const ContextPtr& stop,
                  const std::function<void(size_t)>& run, const std::function<void(size_t)>& skipped);

// The same with nothing that stops it early: every item runs.
Status RunBounded(const ThreadStarter& start, size_t count, size_t limit, const std::function<void(size_t)>& run);

}  // namespace zorv::base
