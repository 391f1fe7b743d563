/*
 * Checks filter sets before they are stored, in two separate parts: the filters object alone, and
 * the record around it. FilterSetService runs the filter check on a create or an update, then
 * FilterSetStorage runs the record check before it opens its transaction. Both stop at the first
 * problem and return an invalid-argument error with its text.
 */
#include "filtersets/filter_set.h"

namespace zorv::filtersets {

using OJson = nlohmann::ordered_json;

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
      // Has to come before the range check, because get<double>() throws on a string: "10" stops
      // here, -1 stops at the next check and 0 passes.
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
  // A global set may still carry a connection and a stream: the create route fills both from the
  // page.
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

}  // namespace zorv::filtersets
