// The stream list's search, rank and limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream/stream_handle.h"

namespace zorv::stream {

struct RankedStreams {
  std::vector<StreamHandlePtr> kept;
  int64_t total = 0;  // every match, kept or not
};

// Plain mode matches the name and keeps the first `limit` matches in list
// order, then sorts them by name. Fuzzy mode matches "Stream: " + name, keeps
// every match, sorts by score (best first) and cuts to `limit`. An empty
// search matches everything; a limit of 0 or less means no limit.
RankedStreams SearchStreams(const std::vector<StreamHandlePtr>& streams, const std::string& search, bool fuzzy,
                            int64_t limit);

}  // namespace zorv::stream
