/*
 * Runs the paging helpers over tables of cases: whether a page is the last one, how search, limit
 * and offset are read from a query string, and how a page becomes JSON. WithQuery builds the
 * requests in memory and a RecordingWriter takes the answers, so no server is involved. Each
 * request case gets a fresh writer, which keeps one case's status and body out of the next.
 */
#include "paginationutil/page.h"

#include <gtest/gtest.h>

#include "support/recording_writer.h"

namespace zorv::paginationutil {
namespace {

using testsupport::RecordingWriter;

httputil::Request WithQuery(std::string query) {
  httputil::Request r;
  r.method = "GET";
  r.path = "/items";
  r.raw_query = std::move(query);
  // An empty query still leaves the "?" in place, giving "/items?".
  r.target = r.path + "?" + r.raw_query;
  return r;
}

TEST(LastPageTest, Table) {
  const struct {
    int64_t total, offset, limit;
    bool last;
  } cases[] = {
      {0, 0, 10, true},   {5, 0, 0, true},    {25, 10, 10, false}, {25, 20, 10, true},
      {25, 15, 10, true}, {25, 0, -1, true},  {1, 0, 1, true},     {2, 0, 1, false},
      {INT64_MAX, INT64_MAX - 1, INT64_MAX, true},
  };
  // A page is the last when offset plus limit reaches the total: with 25 items, 15 + 10 is the
  // last and 10 + 10 is not. A limit of 0 or -1 counts as no limit. In the INT64_MAX row a plain
  // offset + limit would overflow.
  for (const auto& c : cases) {
    EXPECT_EQ(LastPage(c.total, c.offset, c.limit), c.last) << c.total << " " << c.offset << " " << c.limit;
  }
}

TEST(PageQueryFromRequestTest, ReadsValues) {
  const struct {
    const char* query;
    const char* search;
    int64_t limit, offset;
  } cases[] = {
      {"", "", 0, 0},
      {"search=or%20d&limit=10&offset=20", "or d", 10, 20},
      {"limit=0&offset=0", "", 0, 0},
      {"limit=5&limit=7", "", 5, 0},
  };
  // A missing key reads as "" or 0, "%20" is decoded to a blank, and of a repeated key the first
  // value counts: "limit=5&limit=7" gives 5.
  for (const auto& c : cases) {
    RecordingWriter w;
    auto details = PageQueryFromRequest(w, WithQuery(c.query));
    ASSERT_TRUE(details.has_value()) << c.query;
    EXPECT_EQ(details->search, c.search);
    EXPECT_EQ(details->limit, c.limit);
    EXPECT_EQ(details->offset, c.offset);
    // Good values leave the writer untouched, so the caller can still send its own answer.
    EXPECT_EQ(w.Status(), 0);
  }
}

TEST(PageQueryFromRequestTest, BadValuesAnswerTechnicalError) {
  const struct {
    const char* query;
    const char* error;
  } cases[] = {
      {"limit=abc", R"(limit not parsable: strconv.Atoi: parsing \"abc\": invalid syntax)"},
      {"limit=-1", "limit must be greater than 0"},
      {"limit=1&offset=x1", R"(offset not parsable: strconv.Atoi: parsing \"x1\": invalid syntax)"},
      {"offset=-5", "offset must be greater than 0"},
      {"limit=99999999999999999999",
       R"(limit not parsable: strconv.Atoi: parsing \"99999999999999999999\": value out of range)"},
      {"limit=%201", R"(limit not parsable: strconv.Atoi: parsing \" 1\": invalid syntax)"},
  };
  // The raw strings keep their backslashes because the quotes are compared as they stand escaped
  // inside the JSON body. The last row decodes to " 1": a leading blank is not trimmed but makes
  // the number invalid.
  for (const auto& c : cases) {
    RecordingWriter w;
    EXPECT_FALSE(PageQueryFromRequest(w, WithQuery(c.query)).has_value()) << c.query;
    EXPECT_EQ(w.Status(), 500);
    EXPECT_EQ(w.body(), std::string(R"({"type":"TECHNICAL_ERROR","error":")") + c.error + "\"}");
  }
}

TEST(PageTest, EnvelopeKeysInOrderAndNullItems) {
  Page page;
  // Items that were never set are null, not an empty list; the next dump shows that an empty array
  // stays "[]". The comparison is on text, so the key order counts too.
  EXPECT_EQ(page.ToJSON().dump(), R"({"items":null,"total":0,"last_page":false})");
  page.items = nlohmann::ordered_json::array();
  page.total = 3;
  page.last_page = true;
  EXPECT_EQ(page.ToJSON().dump(), R"({"items":[],"total":3,"last_page":true})");
}

}  // namespace
}  // namespace zorv::paginationutil
