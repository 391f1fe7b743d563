// Whether the streams a stream sources from exist: every name looked up at
// once, since a view with several sources waits for all of them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/thread_starter.h"

namespace zorv::stream {

// Calls exists(name) for each distinct name, up to `limit` at the same time
// on threads started with `start`, and returns the answers by name. Fails
// when a lookup failed in a way that left no answer (an exception).
base::Result<std::map<std::string, bool>> LookUpEach(const base::ThreadStarter& start,
                                                     const std::vector<std::string>& names, size_t limit,
                                                     const std::function<bool(const std::string&)>& exists);

}  // namespace zorv::stream
