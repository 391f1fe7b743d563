// The time search of the message history, apart so that it can be tried
// on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "base/context.h"
#include "base/error.h"

namespace zorv::stream {

using TimePoint = std::chrono::system_clock::time_point;
// The first message at or after a sequence: its sequence and stored time;
// none when there is none (or it cannot be read).
using TimedProbe = std::function<std::optional<std::pair<uint64_t, TimePoint>>(uint64_t sequence)>;

// The smallest sequence from which reading forward meets no message stored
// before `time`: the first message at or after it, also when several
// messages share that time. last + 1 when every message is older; `first`
// when the first one is not. Fails with the context's error when ctx ends.
base::Result<uint64_t> FirstSequenceAtOrAfter(const base::ContextPtr& ctx, const TimedProbe& probe, uint64_t first,
                                              uint64_t last, TimePoint time);

}  // namespace zorv::stream
