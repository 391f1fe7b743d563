/*
 * Turns query parameters into checked paging numbers and decides whether a page is the last one.
 * PageQueryFromRequest reads limit, then offset, through ReadCount, which parses with
 * ParseDecimalInt and answers the request itself on failure. Because reading stops at the first
 * bad value, at most one failure is sent.
 */
#include "paginationutil/page.h"

#include <charconv>
#include <limits>

#include "base/ascii.h"
#include "httputil/respond.h"

namespace zorv::paginationutil {
namespace {

// Reads one parameter; nullopt when it was answered as a failure.
std::optional<int64_t> ReadCount(httputil::ResponseWriter& w, const httputil::Request& r, std::string_view name) {
  const std::string text = r.Query(name);
  if (text.empty()) return 0;
  auto value = ParseDecimalInt(text);
  if (!value.ok()) {
    httputil::SendTechnicalError(w, base::Error::Wrap(std::string(name) + " not parsable", value.error()));
    return std::nullopt;
  }
  if (*value < 0) {
    httputil::SendTechnicalError(w, base::Error(std::string(name) + " must be greater than 0"));
    return std::nullopt;
  }
  return *value;
}

}  // namespace

nlohmann::ordered_json Page::ToJSON() const {
  return nlohmann::ordered_json{{"items", items}, {"total", total}, {"last_page", last_page}};
}

base::Result<int64_t> ParseDecimalInt(std::string_view text) {
  const std::string prefix = "strconv.Atoi: parsing " + base::Quote(text) + ": ";
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Checked before from_chars, which would otherwise accept the leading 12 of "12a". A second
  // sign, as in "+-5", is refused here too.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return base::Error(prefix + "invalid syntax");
  }
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // The negative side reaches one further: 9223372036854775808 is out of range, but with a minus
  // sign it is the smallest int64. Parsing unsigned leaves room for that magnitude.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > limit) {
    return base::Error(prefix + "value out of range");
  }
  if (negative) return static_cast<int64_t>(uint64_t{0} - magnitude);
  return static_cast<int64_t>(magnitude);
}

std::optional<PageQueryDetails> PageQueryFromRequest(httputil::ResponseWriter& w, const httputil::Request& r) {
  PageQueryDetails details;
  details.search = r.Query("search");
  const auto limit = ReadCount(w, r, "limit");
  if (!limit) return std::nullopt;
  const auto offset = ReadCount(w, r, "offset");
  if (!offset) return std::nullopt;
  details.limit = *limit;
  details.offset = *offset;
  return details;
}

bool LastPage(int64_t total, int64_t offset, int64_t limit) {
  if (total == 0) return true;
  // Besides meaning one page, this keeps the subtraction below in range for a total that is not
  // negative. With total 25 and limit 10 the bound is 15: offset 10 gives false, offset 20 gives
  // true.
  if (limit < 1) return true;
  // offset + limit >= total without overflowing.
  return offset >= total - limit;
}

}  // namespace zorv::paginationutil
