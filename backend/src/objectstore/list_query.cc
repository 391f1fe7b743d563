/*
 * Searches, sorts, pages and sums up lists of objects and stores that are already in memory.
 * SortObjects orders a list in place. The paging and filter functions take their input as sorted,
 * make one pass over it and copy the matches out in that order, except a fuzzy store search, which
 * ranks them by score. Their total counts matches beyond the page too, so the passes run on after
 * the page is full. ComputeStoreStats gathers its sums and a short ranking in a single pass.
 */
#include "objectstore/list_query.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "objectstore/glob.h"
#include "searchutil/fuzzy.h"

namespace zorv::objectstore {
namespace {

// A glob when the search holds "*" and compiles; else nothing.
std::optional<Glob> GlobOf(const std::string& search) {
  if (search.find('*') == std::string::npos) return std::nullopt;
  auto glob = Glob::Compile(search);
  // The caller then searches for the text as a plain substring, in which "*" stands for itself.
  if (!glob.ok()) return std::nullopt;
  return *glob;
}

constexpr size_t kBiggestStores = 5;

}  // namespace

void SortObjects(std::vector<ObjectInfo>& objects, std::string_view sort_key) {
  // The comparators are strict, as std::sort requires. The sort is not stable, so objects with
  // equal keys come out in no promised order.
  auto by = [&](auto less) { std::sort(objects.begin(), objects.end(), less); };
  if (sort_key == "sizeAsc") {
    by([](const ObjectInfo& a, const ObjectInfo& b) { return a.size < b.size; });
  } else if (sort_key == "sizeDesc") {
    by([](const ObjectInfo& a, const ObjectInfo& b) { return a.size > b.size; });
  } else if (sort_key == "nameDesc") {
    by([](const ObjectInfo& a, const ObjectInfo& b) { return a.name > b.name; });
  } else if (sort_key == "modTimeAsc") {
    by([](const ObjectInfo& a, const ObjectInfo& b) { return a.mtime < b.mtime; });
  } else if (sort_key == "modTimeDesc") {
    by([](const ObjectInfo& a, const ObjectInfo& b) { return a.mtime > b.mtime; });
  } else {
    by([](const ObjectInfo& a, const ObjectInfo& b) { return a.name < b.name; });
  }
}

ObjectPage PageObjects(const std::vector<ObjectInfo>& sorted, const std::string& search, int64_t offset,
                       int64_t limit) {
  ObjectPage page;
  // last_page keeps its default of true here, since the page holds the whole list.
  if (search.empty() && limit == 0) {
    page.items = sorted;
    page.total = static_cast<int64_t>(sorted.size());
    return page;
  }
  std::optional<Glob> glob = GlobOf(search);
  const std::string lower_search = base::AsciiToLower(search);
  for (const auto& object : sorted) {
    bool matches = search.empty() || (glob ? glob->Matches(object.name)
                                           : base::AsciiToLower(object.name).find(lower_search) != std::string::npos);
    if (!matches) continue;
    ++page.total;
    // total already counts this match, so with offset 20 the first 20 matches are skipped and the
    // 21st is the first one taken.
    if (page.total <= offset) continue;
    if (limit == 0 || static_cast<int64_t>(page.items.size()) < limit) page.items.push_back(object);
  }
  // With offset 20 and limit 10, a total of 30 gives 30 >= 30, the last page, while 31 leaves one
  // more. Without a limit the sum comes to total itself, so the page is the last one.
  page.last_page = page.total == 0 || offset + (limit > 0 ? limit : page.total - offset) >= page.total;
  return page;
}

StorePage FilterStores(const std::vector<StoreStatus>& sorted, const std::string& search, int64_t limit, bool fuzzy) {
  StorePage page;
  if (search.empty() && limit == 0 && !fuzzy) {
    page.items = sorted;
    page.total = static_cast<int64_t>(sorted.size());
    return page;
  }
  std::optional<Glob> glob = fuzzy ? std::nullopt : GlobOf(search);
  const std::string lower_search = base::AsciiToLower(search);
  // The pointers refer to elements of sorted, which stays unchanged during the call, so stores are
  // copied only once they are known to be on the page.
  struct Candidate {
    const StoreStatus* status;
    double score;
  };
  std::vector<Candidate> candidates;
  for (const auto& status : sorted) {
    const std::string lower_name = base::AsciiToLower(status.bucket);
    // With an empty search every store keeps this score, so even the fuzzy sort leaves the list in
    // its given order.
    double score = 1;
    bool matches = search.empty();
    if (!matches && fuzzy) {
      score = searchutil::FuzzyMatch("Object Bucket: " + status.bucket, lower_search);
      matches = score > 0;
    } else if (!matches) {
      matches = glob ? glob->Matches(lower_name) : lower_name.find(lower_search) != std::string::npos;
    }
    if (matches) candidates.push_back({&status, score});
  }
  if (fuzzy) {
    // A stable sort is needed to keep stores of equal score in the order of the input.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  }
  page.total = static_cast<int64_t>(candidates.size());
  size_t take = limit > 0 ? std::min(candidates.size(), static_cast<size_t>(limit)) : candidates.size();
  for (size_t i = 0; i < take; ++i) page.items.push_back(*candidates[i].status);
  return page;
}

NamePage FilterStoreNames(const std::vector<std::string>& sorted, const std::string& search, int64_t limit) {
  NamePage page;
  for (const auto& name : sorted) {
    // The score only decides whether a name is in; unlike in FilterStores, the names keep their
    // given order.
    if (!search.empty() && searchutil::FuzzyMatch(name, search) <= 0) continue;
    ++page.total;
    if (limit == 0 || static_cast<int64_t>(page.items.size()) < limit) page.items.push_back(name);
  }
  return page;
}

StoreStats ComputeStoreStats(const std::vector<StoreStatus>& stores) {
  StoreStats stats;
  for (const auto& store : stores) {
    ++stats.buckets;
    ++(store.compressed ? stats.compressed : stats.uncompressed);
    stats.total_size += store.size;
    if (store.sealed) ++stats.sealed;
    if (store.storage == "file") ++stats.file_storage;
    if (store.storage == "memory") ++stats.memory_storage;
    ++stats.count_by_replicas[store.replicas];

    auto& biggest = stats.biggest_by_size;
    // Finds the first entry that is not larger. With sizes 9, 7, 3 a new 7 goes to index 1, ahead
    // of the older 7, and the list stays in descending order.
    auto at = std::find_if(biggest.begin(), biggest.end(), [&](const StoreSize& s) { return s.size <= store.size; });
    // An index of 5 means five larger stores are already listed. While the list is shorter, the
    // end position is below 5 and the store is appended.
    if (static_cast<size_t>(at - biggest.begin()) >= kBiggestStores) continue;
    biggest.insert(at, StoreSize{store.bucket, store.size});
    if (biggest.size() > kBiggestStores) biggest.resize(kBiggestStores);
  }
  return stats;
}

}  // namespace zorv::objectstore
