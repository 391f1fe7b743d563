// Searches, sort orders, pages and statistics of the store and object lists.
#include "objectstore/list_query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "objectstore/glob.h"
#include "objectstore/transfer_texts.h"

namespace zorv::objectstore {
namespace {

// Sets only the names; a test that needs sizes or times fills them in afterwards.
std::vector<ObjectInfo> Objects(const std::vector<std::string>& names) {
  std::vector<ObjectInfo> objects;
  for (const auto& name : names) {
    ObjectInfo info;
    info.name = name;
    objects.push_back(info);
  }
  return objects;
}

std::vector<std::string> NamesOf(const std::vector<ObjectInfo>& objects) {
  std::vector<std::string> names;
  for (const auto& object : objects) names.push_back(object.name);
  return names;
}

TEST(GlobTest, MatchesWholeNamesWithTheStandardMarks) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  // A star also crosses slashes, so "*.csv" finds "reports/2024/a.csv". A question mark takes one
  // character, not one byte: the two-byte letter in the "a?c" case counts once. That literal is
  // split in two because the "c" would otherwise be read as part of the hex escape. Braces nest,
  // so "{a,b{c,d}}" stands for a, bc or bd, and a "]" placed first in a set is an ordinary member.
  const Case cases[] = {
      {"data*", "data.bin", true},
      {"data*", "Data.bin", false},
      {"*", "", true},
      {"*.csv", "reports/2024/a.csv", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c",
       "a\xc3\xa9"
       "c",
       true},
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-c]x", "cx", true},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "ax", false},
      {"*.{csv,json}", "a.json", true},
      {"*.{csv,json}", "a.txt", false},
      {"{a,b{c,d}}", "bd", true},
      {"a.b", "axb", false},
      {"a+b", "a+b", true},
      {"\\*x", "*x", true},
      {"\\*x", "ax", false},
      {"(x)*", "(x)y", true},
      {"[]]x", "]x", true},
  };
  for (const auto& c : cases) {
    auto glob = Glob::Compile(c.pattern);
    ASSERT_TRUE(glob.ok()) << c.pattern << ": " << glob.error().message();
    EXPECT_EQ(glob->Matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
  // "[!]" is refused because the "]" right after the "!" belongs to the set, which is then never
  // closed.
  for (const char* bad : {"[abc", "{a,b", "a*[", "[!]"}) EXPECT_FALSE(Glob::Compile(bad).ok()) << bad;
}

TEST(ObjectListTest, SortsByEveryKey) {
  auto objects = Objects({"b", "c", "a"});
  objects[0].size = 2;
  objects[1].size = 1;
  objects[2].size = 3;
  objects[0].mtime = std::chrono::system_clock::time_point(std::chrono::seconds(30));
  objects[1].mtime = std::chrono::system_clock::time_point(std::chrono::seconds(10));
  objects[2].mtime = std::chrono::system_clock::time_point(std::chrono::seconds(20));
  struct Case {
    std::string key;
    std::vector<std::string> order;
  };
  // An empty or unknown key falls back to ascending names and is not an error.
  const Case cases[] = {
      {"sizeAsc", {"c", "b", "a"}},    {"sizeDesc", {"a", "b", "c"}},    {"nameDesc", {"c", "b", "a"}},
      {"modTimeAsc", {"c", "a", "b"}}, {"modTimeDesc", {"b", "a", "c"}}, {"nameAsc", {"a", "b", "c"}},
      {"", {"a", "b", "c"}},           {"whatever", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    // Works on a copy, so that each case starts from the unsorted order b, c, a.
    auto sorted = objects;
    SortObjects(sorted, c.key);
    EXPECT_EQ(NamesOf(sorted), c.order) << c.key;
  }
}

TEST(ObjectListTest, PagesMatchesOfTheSearch) {
  std::vector<std::string> names;
  // The names run from file-1000 to file-1449, all of one length, so their text order equals their
  // number order.
  for (int i = 0; i < 450; ++i) names.push_back("file-" + std::to_string(1000 + i));
  const auto many = Objects(names);
  struct Case {
    std::string search;
    int64_t offset, limit;
    size_t items;
    int64_t total;
    bool last_page;
  };
  // A limit of 0 means no paging: the offset is ignored, and even offset 500 returns all 450. The
  // total counts matches before the page is cut. "FILE-10" is plain text, compared without regard
  // to case, and finds file-1000 to file-1099. "file-1*9" is a pattern and finds the 45 names
  // ending in 9, of which the page holds 10. Patterns do regard case, so "File-1*" finds nothing,
  // and a malformed pattern gives an empty last page.
  const Case cases[] = {
      {"", 400, 200, 50, 450, true},  {"", 200, 200, 200, 450, false},   {"", 0, 0, 450, 450, true},
      {"", 500, 0, 450, 450, true},   {"FILE-10", 0, 0, 100, 100, true}, {"file-1*9", 0, 10, 10, 45, false},
      {"nothing", 0, 10, 0, 0, true}, {"File-1*", 0, 0, 0, 0, true},     {"[x", 0, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    ObjectPage page = PageObjects(many, c.search, c.offset, c.limit);
    EXPECT_EQ(page.items.size(), c.items) << c.search << " " << c.offset << " " << c.limit;
    EXPECT_EQ(page.total, c.total) << c.search << " " << c.offset << " " << c.limit;
    EXPECT_EQ(page.last_page, c.last_page) << c.search << " " << c.offset << " " << c.limit;
  }
  EXPECT_EQ(PageObjects(many, "", 400, 200).items.front().name, "file-1400");
  EXPECT_EQ(NamesOf(PageObjects(Objects({"data.bin", "Data.bin"}), "data*", 0, 0).items),
            std::vector<std::string>{"data.bin"});
}

// Sets "file" as the storage of every store; other kinds are set by the test itself.
std::vector<StoreStatus> Stores(const std::vector<std::pair<std::string, uint64_t>>& stores) {
  std::vector<StoreStatus> out;
  for (const auto& [bucket, size] : stores) {
    StoreStatus status;
    status.bucket = bucket;
    status.size = size;
    status.storage = "file";
    out.push_back(status);
  }
  return out;
}

std::vector<std::string> BucketsOf(const std::vector<StoreStatus>& stores) {
  std::vector<std::string> out;
  for (const auto& store : stores) out.push_back(store.bucket);
  return out;
}

TEST(StoreListTest, FiltersByGlobSubstringAndFuzzyScore) {
  const auto stores = Stores({{"Alpha", 1}, {"beta", 2}, {"data-2024", 3}, {"gamma", 4}});
  struct Case {
    std::string search;
    int64_t limit;
    bool fuzzy;
    std::vector<std::string> buckets;
    int64_t total;
  };
  // Plain text matches as a substring in any case, while a pattern is compared with the
  // lower-cased bucket name as it was typed. With limit 2, "a" returns two stores but reports all
  // 4 matches in the total. A malformed pattern matches nothing, and an empty fuzzy search keeps
  // every store in its given order.
  const Case cases[] = {
      {"", 0, false, {"Alpha", "beta", "data-2024", "gamma"}, 4},
      {"ALPHA", 0, false, {"Alpha"}, 1},
      {"a*", 0, false, {"Alpha"}, 1},  // the lower-cased name "alpha"
      {"A*", 0, false, {}, 0},         // upper-case letters in a pattern never match
      {"*a", 0, false, {"Alpha", "beta", "gamma"}, 3},
      {"a", 2, false, {"Alpha", "beta"}, 4},
      {"[x", 0, false, {}, 0},
      {"", 2, true, {"Alpha", "beta"}, 4},
  };
  for (const auto& c : cases) {
    StorePage page = FilterStores(stores, c.search, c.limit, c.fuzzy);
    EXPECT_EQ(BucketsOf(page.items), c.buckets) << c.search;
    EXPECT_EQ(page.total, c.total) << c.search;
  }
  StorePage fuzzy = FilterStores(stores, "gamma", 0, true);
  ASSERT_FALSE(fuzzy.items.empty());
  // Only first place is checked, so weaker matches may follow the exact one.
  EXPECT_EQ(fuzzy.items.front().bucket, "gamma");
}

TEST(StoreListTest, NamesMatchByFuzzyScore) {
  // "lg" is no substring of "logs", but its letters occur there in this order; "images" and
  // "videos" have no "l" at all.
  NamePage page = FilterStoreNames({"images", "logs", "videos"}, "lg", 0);
  EXPECT_EQ(page.items, std::vector<std::string>{"logs"});
  EXPECT_EQ(page.total, 1);
  // The limit shortens the items only; the total still counts all three names.
  EXPECT_EQ(FilterStoreNames({"a", "b", "c"}, "", 2).items.size(), 2u);
  EXPECT_EQ(FilterStoreNames({"a", "b", "c"}, "", 2).total, 3);
}

TEST(StoreStatsTest, CountsStoresAndKeepsTheFiveBiggest) {
  // Two stores share size 50 to show how ties are ordered, and with six stores one must drop out
  // of the biggest five.
  auto stores = Stores({{"s10", 10}, {"s50a", 50}, {"s50b", 50}, {"s5", 5}, {"s70", 70}, {"s30", 30}});
  stores[1].sealed = true;
  stores[2].compressed = true;
  stores[3].storage = "memory";
  stores[4].replicas = 3;
  StoreStats stats = ComputeStoreStats(stores);
  EXPECT_EQ(stats.buckets, 6);
  EXPECT_EQ(stats.sealed, 1);
  EXPECT_EQ(stats.compressed, 1);
  EXPECT_EQ(stats.uncompressed, 5);
  EXPECT_EQ(stats.file_storage, 5);
  EXPECT_EQ(stats.memory_storage, 1);
  // The total covers all stores, including s5, which misses the list: 10 + 50 + 50 + 5 + 70 + 30 =
  // 215.
  EXPECT_EQ(stats.total_size, 215u);
  EXPECT_EQ(stats.count_by_replicas, (std::map<int, int64_t>{{1, 5}, {3, 1}}));
  std::vector<std::string> biggest;
  for (const auto& s : stats.biggest_by_size) biggest.push_back(s.bucket);
  // For equal sizes s50b comes before s50a, the reverse of their input order. A change of the sort
  // must keep this.
  EXPECT_EQ(biggest, (std::vector<std::string>{"s70", "s50b", "s50a", "s30", "s10"}));

  // No stores give zero counts and empty collections, not an error.
  StoreStats none = ComputeStoreStats({});
  EXPECT_EQ(none.buckets, 0);
  EXPECT_TRUE(none.biggest_by_size.empty());
  EXPECT_TRUE(none.count_by_replicas.empty());
}

// The singular is used for exactly 1, so 0 takes the plural like 3. Positions in subtitles start
// at 1, with the total after the slash.
TEST(TransferTextsTest, CountNounsAndPositions) {
  EXPECT_EQ(UploadTitle(1, "B"), "Upload of 1 file to bucket B");
  EXPECT_EQ(UploadTitle(0, "B"), "Upload of 0 files to bucket B");
  EXPECT_EQ(UploadTitle(3, "B"), "Upload of 3 files to bucket B");
  EXPECT_EQ(UploadSubtitle(1, 3, "a.txt"), "Uploading (1/3) a.txt...");
  EXPECT_EQ(UploadDoneMessage(1, "B"), "Uploaded 1 file to bucket B");
  EXPECT_EQ(UploadDoneMessage(0, "B"), "Uploaded 0 files to bucket B");
  EXPECT_EQ(DownloadTitle(1, "B"), "Download 1 object from bucket B");
  EXPECT_EQ(DownloadTitle(5, "B"), "Download 5 objects from bucket B");
  EXPECT_EQ(DownloadSubtitle(2, 5, "r/a.csv"), "Downloading (2/5) r/a.csv...");
  EXPECT_EQ(ConflictText(2), "conflicting objects: 2");
}

}  // namespace
}  // namespace zorv::objectstore
