// The store and object routes against a real nats-server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "objectstore/routes_fixture.h"

namespace zorv::objectstore {
namespace {

using nlohmann::json;

// Takes both shapes of list, plain strings and objects with a "name". The order of the page is
// kept, so comparing the result also checks the sorting.
std::vector<std::string> Names(const json& page) {
  std::vector<std::string> names;
  for (const auto& item : page["items"]) names.push_back(item.is_string() ? item.get<std::string>() : item["name"].get<std::string>());
  return names;
}

TEST_F(ObjectStoreRoutesTest, PagesOverFourHundredFiftyObjects) {
  ObjectStore store = MakeStore();
  for (int i = 0; i < 450; ++i) {
    char name[32];
    // Zero padding makes name order equal to number order, so the expected first item of a page
    // follows from its offset: offset 400 begins at obj-400.
    std::snprintf(name, sizeof(name), "obj-%03d", i);
    Put(store, name, std::to_string(i));
  }
  const std::string objects = "/object_stores/" + Bucket() + "/objects";
  struct Case {
    std::string query;
    size_t items;
    int64_t total;
    bool last_page;
    std::string first;
  };
  // A page is the last when offset plus items reaches the total: 400 + 50 = 450 is, 200 + 200 =
  // 400 is not. The total counts matches before the limit: "OBJ-44" fits obj-440 to obj-449, so it
  // is 10 although 3 items come back.
  const std::vector<Case> cases = {
      {"?limit=200&offset=400", 50, 450, true, "obj-400"},
      {"?limit=200&offset=200", 200, 450, false, "obj-200"},
      {"?offset=400", 450, 450, true, "obj-000"},  // no search, no limit: offset is not applied
      {"?limit=10&sort=nameDesc", 10, 450, false, "obj-449"},
      {"?limit=5&sort=nameAsc", 5, 450, false, "obj-000"},
      {"?search=OBJ-44&limit=3", 3, 10, false, "obj-440"},  // substring, case folded
  };
  for (const Case& c : cases) {
    auto answer = Call("GET", objects + c.query);
    ASSERT_EQ(answer.status, 200) << c.query << ": " << answer.body;
    json page = answer.Json();
    EXPECT_EQ(page["items"].size(), c.items) << c.query;
    EXPECT_EQ(page["total"], c.total) << c.query;
    EXPECT_EQ(page["last_page"], c.last_page) << c.query;
    EXPECT_EQ(page["items"][0]["name"], c.first) << c.query;
  }
  // Without a sort the first object by name comes back, obj-000, whose content is the single byte
  // "0"; the chunk count and the digest below follow from that.
  json one = Call("GET", objects + "?limit=1").Json()["items"][0];
  EXPECT_EQ(one["bucket"], Bucket());
  EXPECT_EQ(one["chunks"], 1);
  EXPECT_EQ(one["digest"], TestDigest("0"));
  // A NUID is 22 characters long.
  EXPECT_EQ(one["nuid"].get<std::string>().size(), 22u);
  EXPECT_FALSE(one.contains("deleted"));
}

TEST_F(ObjectStoreRoutesTest, GlobFiltersObjectsAndStores) {
  ObjectStore store = MakeStore();
  // The two names that differ only in case tell case-sensitive matching from folded matching, and
  // the one with a slash shows whether "*" crosses folders.
  for (const char* name : {"data.bin", "Data.bin", "data.csv", "reports/data.txt", "notes.txt"}) Put(store, name, name);
  const std::string objects = "/object_stores/" + Bucket() + "/objects";
  struct Case {
    std::string search;
    std::vector<std::string> names;
  };
  // A "*" anywhere turns the search into a glob, which is why the "{bin,csv}" and "?" patterns
  // carry a trailing one. Upper case sorts before lower case in the expected names, so "Data.bin"
  // precedes "data.bin".
  const std::vector<Case> cases = {
      {"data*", {"data.bin", "data.csv"}},       // case-sensitive over the whole name
      {"*.txt", {"notes.txt", "reports/data.txt"}},
      {"data.{bin,csv}*", {"data.bin", "data.csv"}},
      {"?ata.bin*", {"Data.bin", "data.bin"}},
      {"DATA", {"Data.bin", "data.bin", "data.csv", "reports/data.txt"}},  // no "*": substring, case folded
  };
  for (const Case& c : cases) {
    auto answer = Call("GET", objects + "?search=" + c.search);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(Names(answer.Json()), c.names) << c.search;
  }

  MakeStore("GlobStoreA");
  MakeStore("globstoreb");
  // Bypasses the cached list, so that the stores made just above are sure to be seen.
  auto stores = [&](const std::string& query) { return Call("GET", "/object_stores?disableCache=true&" + query).Json(); };
  // Matches "globstorea" and "globstoreb". The test's own store begins with "globfilters" once
  // lower-cased and stays out.
  json lower = stores("search=globstore*");
  ASSERT_EQ(lower["items"].size(), 2u) << lower.dump();
  EXPECT_EQ(lower["items"][0]["bucket"], "GlobStoreA");
  // Store lists answer false even when everything fits on the page, unlike object lists.
  EXPECT_EQ(lower["last_page"], false);
  // Store names are lower-cased before matching; the pattern keeps its case.
  EXPECT_EQ(stores("search=GlobStore*")["items"].size(), 0u);
  // Without a "*" both sides are folded, so this finds globstoreb.
  EXPECT_EQ(stores("search=STOREB")["items"].size(), 1u);
}

TEST_F(ObjectStoreRoutesTest, StoresNamesStatsAndOneStore) {
  ObjectStore store = MakeStore();
  Put(store, "a", TestBytes(1000));
  json names = Call("GET", "/object_store_names").Json();
  EXPECT_NE(std::find(names["items"].begin(), names["items"].end(), Bucket()), names["items"].end()) << names.dump();
  EXPECT_EQ(names["last_page"], false);

  json one = Call("GET", "/object_stores/" + Bucket()).Json();
  EXPECT_EQ(one["bucket"], Bucket());
  EXPECT_EQ(one["sealed"], false);
  EXPECT_EQ(one["storage"], "file");
  EXPECT_EQ(one["replicas"], 1);
  // More than the 1000 bytes put, as the stream also holds the object's metadata and per-message
  // overhead.
  EXPECT_GT(one["size"].get<uint64_t>(), 1000u);
  EXPECT_EQ(one["stream"]["config"]["name"], "OBJ_" + Bucket());
  EXPECT_TRUE(one["stream"]["state"].contains("messages"));

  json list = Call("GET", "/object_stores?disableCache=true").Json();
  // The stream's details belong to the answer for one store and are left out of the list.
  for (const auto& item : list["items"]) EXPECT_FALSE(item.contains("stream"));

  json stats = Call("GET", "/object_store_stats").Json();
  // Lower bounds only, so that further stores on the server would not break the test.
  EXPECT_GE(stats["buckets"].get<int>(), 1);
  // Each store counts under exactly one of the two storage kinds.
  EXPECT_EQ(stats["buckets"], stats["file_storage"].get<int>() + stats["memory_storage"].get<int>());
  EXPECT_GE(stats["count_by_replicas"]["1"].get<int>(), 1);
  EXPECT_LE(stats["biggest_by_size"].size(), 5u);

  // An unknown store is answered with 500 and an error type, not with 404.
  auto missing = Call("GET", "/object_stores/NoSuchStore");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.Json()["type"], "TECHNICAL_ERROR");
}

TEST_F(ObjectStoreRoutesTest, SealThenAPutIsRefused) {
  ObjectStore store = MakeStore();
  Put(store, "before", "x");
  auto sealed = Call("PUT", "/object_stores/" + Bucket() + "/seal");
  ASSERT_EQ(sealed.status, 204) << sealed.body;
  EXPECT_EQ(Call("GET", "/object_stores/" + Bucket()).Json()["sealed"], true);

  const std::string file = files_.Join("after");
  testsupport::WriteFileText(file, "y");
  // The upload request itself still gets a 200, which Start checks. The refusal by the sealed
  // store shows up only in the activity's result.
  std::string id = Start("/object_stores/" + Bucket() + "/upload", {{"abs_filepaths", {file}}});
  Ending ending = WaitForEnd(id);
  EXPECT_EQ(ending.status.result, activity::kResultFail);
  EXPECT_EQ(ending.status.failed_short_message, "failed to upload after");
  EXPECT_EQ(Names(Call("GET", "/object_stores/" + Bucket() + "/objects").Json()), std::vector<std::string>{"before"});
}

TEST_F(ObjectStoreRoutesTest, DeletesObjectsAndStores) {
  ObjectStore store = MakeStore();
  Put(store, "keep", "1");
  Put(store, "drop me", "2");
  const std::string base = "/object_stores/" + Bucket();
  // The object name travels in the query, so its space has to be encoded as %20 and decoded again
  // by the route.
  EXPECT_EQ(Call("DELETE", base + "/objects?objectName=drop%20me").status, 204);
  EXPECT_EQ(Names(Call("GET", base + "/objects").Json()), std::vector<std::string>{"keep"});

  // The cached list still shows a deleted store until it is fetched anew.
  ASSERT_EQ(Call("GET", "/object_stores?disableCache=true&search=" + Bucket()).Json()["total"], 1);
  EXPECT_EQ(Call("DELETE", base).status, 204);
  // The uncached request before the deletion filled the cache with this store, and deleting does
  // not clear that entry.
  EXPECT_EQ(Call("GET", "/object_stores?search=" + Bucket()).Json()["total"], 1);
  EXPECT_EQ(Call("GET", "/object_stores?disableCache=true&search=" + Bucket()).Json()["total"], 0);
  // Deleting twice is an error, not a silent success. TearDown tries the same deletion again and
  // ignores its result.
  auto again = Call("DELETE", base);
  EXPECT_EQ(again.status, 500);
  EXPECT_NE(again.Json()["error"].get<std::string>().find("failed to delete bucket: failed to get bucket"),
            std::string::npos)
      << again.body;
}

// Store "x" lives in stream OBJ_x and store "OBJ_x" in stream OBJ_OBJ_x. Code that took the second
// name for a stream name, or added the prefix only when absent, would delete the stream of "x".
TEST_F(ObjectStoreRoutesTest, AStoreNamedWithThePrefixDeletesOnlyItsOwnStream) {
  MakeStore("x");
  MakeStore("OBJ_x");
  json names = Call("GET", "/object_store_names").Json();
  EXPECT_NE(std::find(names["items"].begin(), names["items"].end(), "OBJ_x"), names["items"].end());
  EXPECT_EQ(Call("DELETE", "/object_stores/OBJ_x").status, 204);
  EXPECT_EQ(Call("GET", "/object_stores/x").status, 200);
}

// Makes no store and compares whole documents, so empty lists must be [] and an empty count {},
// not null or absent. Any store left on the connection would fail it.
TEST_F(ObjectStoreRoutesTest, AConnectionWithoutStores) {
  EXPECT_EQ(Call("GET", "/object_store_names").Json(), json::parse(R"({"items":[],"total":0,"last_page":false})"));
  EXPECT_EQ(Call("GET", "/object_stores?fuzzyMatch=true&search=x").Json(),
            json::parse(R"({"items":[],"total":0,"last_page":false})"));
  EXPECT_EQ(Call("GET", "/object_store_stats").Json(), json::parse(R"({"buckets":0,"compressed":0,"uncompressed":0,
      "sealed":0,"total_size":0,"file_storage":0,"memory_storage":0,"count_by_replicas":{},"biggest_by_size":[]})"));
}

// Query values that cannot be used are answered with 500 and a text naming the parameter, before
// any listing.
TEST_F(ObjectStoreRoutesTest, QueryErrorsAndEmptyStores) {
  MakeStore();
  const std::string objects = "/object_stores/" + Bucket() + "/objects";
  auto letters = Call("GET", objects + "?limit=abc");
  EXPECT_EQ(letters.status, 500);
  EXPECT_NE(letters.body.find("limit not parsable"), std::string::npos);
  auto negative = Call("GET", objects + "?offset=-1");
  EXPECT_EQ(negative.status, 500);
  EXPECT_NE(negative.body.find("offset must be greater than 0"), std::string::npos);

  // An empty object list says last_page is true, whereas the empty store lists above say false.
  json empty = Call("GET", objects + "?search=x&limit=3").Json();
  EXPECT_EQ(empty, json::parse(R"({"items":[],"total":0,"last_page":true})"));
}

}  // namespace
}  // namespace zorv::objectstore
