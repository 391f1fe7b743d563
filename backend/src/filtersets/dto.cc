/*
 * Converts filter sets between records and JSON, for storage and for the API. Both writers go
 * through ToJSON and differ in the precision of the times. Both readers go through DecodeFields,
 * which leaves its failures in the decoder, so the status has to be read before the result is
 * used.
 */
#include "filtersets/dto.h"

#include "base/rfc3339.h"
#include "httputil/json_decode.h"

namespace zorv::filtersets {
namespace {

using OJson = nlohmann::ordered_json;

// ordered_json keeps the keys in the order they are set here. An empty connection_id or
// stream_name is left out instead of written as "".
OJson ToJSON(const FilterSet& set, base::Fraction fraction) {
  OJson j;
  j["id"] = set.id;
  j["name"] = set.name;
  j["scope"] = set.scope;
  j["filters"] = set.filters;
  if (!set.connection_id.empty()) j["connection_id"] = set.connection_id;
  if (!set.stream_name.empty()) j["stream_name"] = set.stream_name;
  j["created_at"] = base::FormatRfc3339(set.created_at, base::TimeZone::kUtc, fraction);
  j["updated_at"] = base::FormatRfc3339(set.updated_at, base::TimeZone::kUtc, fraction);
  return j;
}

// The texts a request and a stored set share, and the filters object.
void DecodeFields(httputil::JsonDecoder& d, const OJson& j, std::string& name, std::string& scope,
                  std::string& connection_id, std::string& stream_name, OJson& filters) {
  d.FreeText(j, "name", "", name);  // a label, shown only
  d.String(j, "scope", "", scope);
  d.String(j, "connection_id", "", connection_id);
  d.String(j, "stream_name", "", stream_name);
  // When the decoder returns no object, filters keeps the value it had.
  if (const OJson* object = d.Object(j, "filters", "")) filters = *object;
}

}  // namespace

// Stored times keep their nanoseconds; the DTO drops the fraction, so it cannot stand in for the
// stored text.
std::string EncodeFilterSet(const FilterSet& set) { return ToJSON(set, base::Fraction::kNanoseconds).dump(); }

OJson FilterSetToDTO(const FilterSet& set) { return ToJSON(set, base::Fraction::kNone); }

std::optional<FilterSet> DecodeStoredFilterSet(std::string_view text) {
  // With exceptions turned off, malformed text comes back as a discarded value, tested next.
  OJson j = OJson::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  FilterSet set;
  std::string created, updated;
  httputil::JsonDecoder d;
  d.String(j, "id", "", set.id);
  DecodeFields(d, j, set.name, set.scope, set.connection_id, set.stream_name, set.filters);
  d.String(j, "created_at", "", created);
  d.String(j, "updated_at", "", updated);
  if (!d.status().ok()) return std::nullopt;
  // Each pair ties a text to the field it fills, by pointer, so the loop writes into set. An empty
  // text leaves the field as it was; one that does not parse rejects the whole set.
  for (auto [text_time, time] : {std::pair{&created, &set.created_at}, std::pair{&updated, &set.updated_at}}) {
    if (text_time->empty()) continue;
    auto parsed = base::ParseRfc3339(*text_time);
    if (!parsed.ok()) return std::nullopt;
    *time = *parsed;
  }
  return set;
}

// An id or times in the body are not read.
base::Result<FilterSetRequest> DecodeFilterSetRequest(const OJson& body) {
  if (!body.is_object()) return base::Error("the body must be a JSON object", base::ErrorKind::kInvalidArgument);
  FilterSetRequest request;
  httputil::JsonDecoder d;
  DecodeFields(d, body, request.name, request.scope, request.connection_id, request.stream_name, request.filters);
  // The subject filter is sent to the server when the set is applied.
  if (auto subject = request.filters.find("subject"); subject != request.filters.end() && subject->is_string()) {
    d.RefuseControlCharacters("filters.subject", subject->get_ref<const std::string&>());
  }
  // One look at the status covers the fields and the subject check above.
  if (!d.status().ok()) return d.status().error();
  return request;
}

}  // namespace zorv::filtersets
