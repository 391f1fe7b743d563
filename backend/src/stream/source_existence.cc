/*
 * Answers an existence question for a list of names by removing duplicates, running the checks in
 * parallel and gathering the results into a map once they have ended.
 */
#include "stream/source_existence.h"

#include <set>

#include "base/bounded_run.h"
#include "base/context.h"

namespace zorv::stream {

base::Result<std::map<std::string, bool>> LookUpEach(const base::ThreadStarter& start,
                                                     const std::vector<std::string>& names, size_t limit,
                                                     const std::function<bool(const std::string&)>& exists) {
  const std::set<std::string> unique(names.begin(), names.end());
  const std::vector<std::string> distinct(unique.begin(), unique.end());
  // Char rather than bool: vector<bool> packs bits, so lookups writing neighbouring slots from
  // different threads would race.
  std::vector<char> found(distinct.size(), 0);
  base::Status ran =
      base::RunBounded(start, distinct.size(), limit, [&](size_t i) { found[i] = exists(distinct[i]) ? 1 : 0; });
  if (!ran.ok()) return ran.error();
  std::map<std::string, bool> answers;
  for (size_t i = 0; i < distinct.size(); ++i) answers[distinct[i]] = found[i] != 0;
  return answers;
}

}  // namespace zorv::stream
