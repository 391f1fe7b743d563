// Replies of the NATS micro-service protocol ($SRV.PING, $SRV.INFO,
// $SRV.STATS) and the JSON views the web UI reads.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"

namespace zorv::microservices {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// One reply as the service sent it, with the time from sending the request
// to handling the reply.
struct MicroReply {
  Json reply;
  std::chrono::nanoseconds rtt{0};
};

// A reply that is a JSON object; anything else fails.
base::Result<Json> DecodeMicroReply(const std::string& payload);

std::string MicroName(const Json& reply);

// "12.3 ms": milliseconds with one decimal.
std::string RttText(std::chrono::nanoseconds rtt);

OrderedJson MicroPingToMicroservicePingDTO(const Json& ping);
OrderedJson MicroInfoToMicroserviceInfoDTO(const MicroReply& info);
OrderedJson MicroStatsToMicroserviceStatsDTO(const MicroReply& stats);

}  // namespace zorv::microservices
