#include "filtersets/filter_set.h"

#include "base/rfc3339.h"

namespace zorv::filtersets {
namespace {

using OJson = nlohmann::ordered_json;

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

// Reads an optional text key; false when it holds anything else.
bool ReadText(const OJson& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

std::string EncodeFilterSet(const FilterSet& set) { return ToJSON(set, base::Fraction::kNanoseconds).dump(); }

OJson FilterSetToDTO(const FilterSet& set) { return ToJSON(set, base::Fraction::kNone); }

std::optional<FilterSet> DecodeStoredFilterSet(std::string_view text) {
  OJson j = OJson::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  FilterSet set;
  std::string created, updated;
  if (!ReadText(j, "id", set.id) || !ReadText(j, "name", set.name) || !ReadText(j, "scope", set.scope) ||
      !ReadText(j, "connection_id", set.connection_id) || !ReadText(j, "stream_name", set.stream_name) ||
      !ReadText(j, "created_at", created) || !ReadText(j, "updated_at", updated)) {
    return std::nullopt;
  }
  if (auto filters = j.find("filters"); filters != j.end()) {
    if (!filters->is_null() && !filters->is_object()) return std::nullopt;
    set.filters = *filters;
  }
  for (auto [text_time, time] : {std::pair{&created, &set.created_at}, std::pair{&updated, &set.updated_at}}) {
    if (text_time->empty()) continue;
    auto parsed = base::ParseRfc3339(*text_time);
    if (!parsed.ok()) return std::nullopt;
    *time = *parsed;
  }
  return set;
}

base::Status ValidateFilters(const OJson& filters) {
  if (filters.is_null()) return base::Error("filters cannot be nil", base::ErrorKind::kInvalidArgument);
  if (filters.empty()) {
    return base::Error("filters cannot be empty - at least one filter must be specified",
                       base::ErrorKind::kInvalidArgument);
  }
  for (const auto& [key, value] : filters.items()) {
    const char* problem = nullptr;
    if (key.empty()) {
      problem = "filter key cannot be empty";
    } else if (key == "headers" && !value.is_object()) {
      problem = "headers filter must be an object";
    } else if (key == "subject" && !value.is_string()) {
      problem = "subject filter must be a string";
    } else if (key == "messageSize" && !value.is_number()) {
      problem = "messageSize filter must be a number";
    } else if (key == "messageSize" && value.get<double>() < 0) {
      problem = "messageSize filter must be non-negative";
    }
    if (problem != nullptr) return base::Error(problem, base::ErrorKind::kInvalidArgument);
  }
  return base::Ok();
}

base::Status ValidateFilterSet(const FilterSet& set) {
  auto invalid = [](std::string text) { return base::Error(std::move(text), base::ErrorKind::kInvalidArgument); };
  if (set.id.empty()) return invalid("filter set ID is required");
  if (set.name.empty()) return invalid("filter set name is required");
  if (set.scope.empty()) return invalid("filter set scope is required");
  if (set.scope == kScopeGlobal) return base::Ok();
  if (set.scope == kScopeStream) {
    if (set.connection_id.empty()) return invalid("connectionID is required for stream scope");
    if (set.stream_name.empty()) return invalid("streamName is required for stream scope");
    return base::Ok();
  }
  if (set.scope == kScopeConnection) {
    if (set.connection_id.empty()) return invalid("connectionID is required for connection scope");
    return base::Ok();
  }
  return invalid("invalid filter set scope: " + set.scope);
}

base::Result<FilterSetRequest> DecodeFilterSetRequest(const OJson& body) {
  if (!body.is_object()) return base::Error("the body must be a JSON object", base::ErrorKind::kInvalidArgument);
  FilterSetRequest request;
  if (!ReadText(body, "name", request.name) || !ReadText(body, "scope", request.scope) ||
      !ReadText(body, "connection_id", request.connection_id) ||
      !ReadText(body, "stream_name", request.stream_name)) {
    return base::Error("name, scope, connection_id and stream_name must be texts", base::ErrorKind::kInvalidArgument);
  }
  if (auto filters = body.find("filters"); filters != body.end()) {
    if (!filters->is_null() && !filters->is_object()) {
      return base::Error("filters must be an object", base::ErrorKind::kInvalidArgument);
    }
    request.filters = *filters;
  }
  return request;
}

}  // namespace zorv::filtersets
