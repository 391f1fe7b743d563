// The searches, sort orders and pages of the store and object lists, and
// the statistics over all stores: plain functions over what the client
// read, so that the routes only parse queries and write answers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "objectstore/object_info.h"
#include "objectstore/store_status.h"

namespace zorv::objectstore {

// "sizeAsc", "sizeDesc", "nameDesc", "modTimeAsc", "modTimeDesc"; anything
// else sorts by name ascending (byte order).
void SortObjects(std::vector<ObjectInfo>& objects, std::string_view sort_key);

struct ObjectPage {
  std::vector<ObjectInfo> items;
  int64_t total = 0;  // matches before paging
  bool last_page = true;
};

// Objects of an already sorted list that match the search: with a "*" in
// it a case-sensitive glob over the whole name (a pattern that does not
// compile falls back to the next rule), else the lower-cased name contains
// the lower-cased search. Without search and limit every object is taken
// and offset is not applied.
ObjectPage PageObjects(const std::vector<ObjectInfo>& sorted, const std::string& search, int64_t offset, int64_t limit);

struct StorePage {
  std::vector<StoreStatus> items;
  int64_t total = 0;
};

// Stores of a list sorted by bucket name that match the search. With fuzzy
// the text "Object Bucket: <bucket>" is scored against the search and the
// matches sort by score, highest first (name order among equal scores);
// else a search with "*" is a glob over the lower-cased bucket name (the
// pattern keeps its case) and any other search a substring of it, both
// lower-cased. At most `limit` stores when limit > 0.
StorePage FilterStores(const std::vector<StoreStatus>& sorted, const std::string& search, int64_t limit, bool fuzzy);

struct NamePage {
  std::vector<std::string> items;
  int64_t total = 0;
};

// Store names (sorted) matching the search by fuzzy score; at most `limit`
// when limit > 0.
NamePage FilterStoreNames(const std::vector<std::string>& sorted, const std::string& search, int64_t limit);

struct StoreSize {
  std::string bucket;
  uint64_t size = 0;
};

struct StoreStats {
  int64_t buckets = 0;
  int64_t compressed = 0;
  int64_t uncompressed = 0;
  int64_t sealed = 0;
  uint64_t total_size = 0;
  int64_t file_storage = 0;
  int64_t memory_storage = 0;
  std::map<int, int64_t> count_by_replicas;
  // The five largest stores, largest first; among equal sizes the one
  // listed later comes first.
  std::vector<StoreSize> biggest_by_size;
};

StoreStats ComputeStoreStats(const std::vector<StoreStatus>& stores);

}  // namespace zorv::objectstore
