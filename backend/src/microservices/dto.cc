/*
 * Decodes the JSON replies of micro services and builds the ping, info and stats views from them.
 * DecodeMicroReply lets only objects through, and the view builders read their members one by one.
 * Identity makes the part that all three views share; info and stats add their own members, a list
 * of endpoints and the round-trip time as text. The views are ordered JSON, so members appear in
 * the order in which the code adds them.
 */
#include "microservices/dto.h"

#include <cstdio>

#include "base/json_members.h"

namespace zorv::microservices {
namespace {

// A map of strings, or null when the reply has none.
OrderedJson Metadata(const Json& object) {
  auto it = object.find("metadata");
  // A missing or non-object member gives null, while an object without string values gives an
  // empty object.
  if (it == object.end() || !it->is_object()) return nullptr;
  OrderedJson metadata = OrderedJson::object();
  for (const auto& [key, value] : it->items()) {
    // Values of other types are dropped: {"a":"x","b":1} becomes {"a":"x"}.
    if (value.is_string()) metadata[key] = value.get<std::string>();
  }
  return metadata;
}

OrderedJson Identity(const Json& reply) {
  // nlohmann makes an object of a list whose elements are all pairs that start with a string.
  return OrderedJson{{"name", base::StringMember(reply, "name")},
                     {"id", base::StringMember(reply, "id")},
                     {"version", base::StringMember(reply, "version")},
                     {"metadata", Metadata(reply)}};
}

const Json& Endpoints(const Json& reply) {
  // Static, because the function returns a reference that must outlive the call. In the other case
  // the reference points into reply, so it must not be used after reply is gone.
  static const Json kNone = Json::array();
  auto it = reply.find("endpoints");
  return it != reply.end() && it->is_array() ? *it : kNone;
}

}  // namespace

base::Result<Json> DecodeMicroReply(const std::string& payload) {
  // Json::parse throws on malformed text; the catch turns that into an error result, so callers
  // have only one way of failing to handle.
  try {
    Json reply = Json::parse(payload);
    if (!reply.is_object()) return base::Error("reply is not a JSON object");
    return reply;
  } catch (const std::exception& e) {
    return base::Error(e.what());
  }
}

std::string MicroName(const Json& reply) { return base::StringMember(reply, "name"); }

std::string RttText(std::chrono::nanoseconds rtt) {
  char text[64];
  // 1,234,567 ns is 1.234567 ms and gives "1.2 ms".
  std::snprintf(text, sizeof text, "%.1f ms", std::chrono::duration<double, std::milli>(rtt).count());
  return text;
}

OrderedJson MicroPingToMicroservicePingDTO(const Json& ping) { return Identity(ping); }

OrderedJson MicroInfoToMicroserviceInfoDTO(const MicroReply& info) {
  OrderedJson dto = Identity(info.reply);
  dto["type"] = base::StringMember(info.reply, "type");
  dto["description"] = base::StringMember(info.reply, "description");
  OrderedJson endpoints = OrderedJson::array();
  for (const Json& endpoint : Endpoints(info.reply)) {
    // Elements that are not objects are skipped, so the view may list fewer endpoints than the
    // reply.
    if (!endpoint.is_object()) continue;
    endpoints.push_back({{"name", base::StringMember(endpoint, "name")},
                         {"subject", base::StringMember(endpoint, "subject")},
                         {"metadata", Metadata(endpoint)}});
  }
  dto["endpoints"] = std::move(endpoints);
  dto["rtt"] = RttText(info.rtt);
  return dto;
}

OrderedJson MicroStatsToMicroserviceStatsDTO(const MicroReply& stats) {
  OrderedJson dto = Identity(stats.reply);
  dto["type"] = base::StringMember(stats.reply, "type");
  dto["started"] = base::StringMember(stats.reply, "started");
  OrderedJson endpoints = OrderedJson::array();
  for (const Json& endpoint : Endpoints(stats.reply)) {
    if (!endpoint.is_object()) continue;
    OrderedJson entry = {{"name", base::StringMember(endpoint, "name")},
                         {"subject", base::StringMember(endpoint, "subject")},
                         {"num_requests", base::NumberMember<int64_t>(endpoint, "num_requests")},
                         {"num_errors", base::NumberMember<int64_t>(endpoint, "num_errors")},
                         {"last_error", base::StringMember(endpoint, "last_error")},
                         {"processing_time", base::NumberMember<int64_t>(endpoint, "processing_time")},
                         {"average_processing_time", base::NumberMember<int64_t>(endpoint, "average_processing_time")}};
    auto data = endpoint.find("data");
    // A missing, null or empty-string data member is left out of the entry. Other values are
    // copied as they are, including 0, false and an empty object.
    if (data != endpoint.end() && !data->is_null() && !(data->is_string() && data->get<std::string>().empty())) {
      entry["data"] = *data;
    }
    endpoints.push_back(std::move(entry));
  }
  dto["endpoints"] = std::move(endpoints);
  dto["rtt"] = RttText(stats.rtt);
  return dto;
}

}  // namespace zorv::microservices
