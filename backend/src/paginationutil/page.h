// Paging of list answers: the query parameters search/limit/offset and the
// envelope {"items","total","last_page"} every list route answers with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "httputil/http.h"

namespace zorv::paginationutil {

struct PageQueryDetails {
  std::string search;
  int64_t limit = 0;
  int64_t offset = 0;
};

// The list envelope. `items` stays null when the list was never filled; an
// empty array is written as [].
struct Page {
  nlohmann::ordered_json items = nullptr;
  int64_t total = 0;
  bool last_page = false;

  nlohmann::ordered_json ToJSON() const;
};

// Reads `search`, `limit` and `offset` (absent ones read as "" and 0). A
// limit or offset that is not a decimal integer, or is negative, is answered
// with the technical-error body and gives nullopt: the caller stops.
std::optional<PageQueryDetails> PageQueryFromRequest(httputil::ResponseWriter& w, const httputil::Request& r);

// True for an empty total, for a limit below 1 (everything is on one page)
// and when offset + limit reaches the total.
bool LastPage(int64_t total, int64_t offset, int64_t limit);

// A decimal integer the way the query parameters are read: optional sign,
// digits only, within int64. Errors read like
// `strconv.Atoi: parsing "abc": invalid syntax`.
base::Result<int64_t> ParseDecimalInt(std::string_view text);

}  // namespace zorv::paginationutil
