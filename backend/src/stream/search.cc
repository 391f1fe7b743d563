/*
 * Filters a list of streams by name, counts the matches and returns the ranked or sorted part that
 * fits the limit. The input list is left as it is; the result shares its handles.
 */
#include "stream/search.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "searchutil/fuzzy.h"

namespace zorv::stream {

RankedStreams SearchStreams(const std::vector<StreamHandlePtr>& streams, const std::string& search, bool fuzzy,
                            int64_t limit) {
  // Only the needle is lowered here; the name goes to FuzzyMatch as it is.
  const std::string needle = base::AsciiToLower(search);
  std::vector<std::pair<StreamHandlePtr, double>> kept;
  RankedStreams result;
  for (const StreamHandlePtr& stream : streams) {
    double score = 1;
    if (!needle.empty()) {
      score = searchutil::FuzzyMatch(fuzzy ? "Stream: " + stream->name() : stream->name(), needle);
      if (score <= 0) continue;
    }
    ++result.total;
    // Counted before this check, so five matches with a limit of 2 give total 5 and two kept.
    if (!fuzzy && limit > 0 && static_cast<int64_t>(kept.size()) >= limit) continue;
    kept.emplace_back(stream, score);
  }
  if (fuzzy) {
    // Stable, so equal scores keep list order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (limit > 0 && limit < static_cast<int64_t>(kept.size())) kept.resize(static_cast<size_t>(limit));
  } else {
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first->name() < b.first->name(); });
  }
  for (auto& [stream, score] : kept) result.kept.push_back(std::move(stream));
  return result;
}

}  // namespace zorv::stream
