// The JSON views of server monitoring data the web UI reads: the entry of
// the server list and the reports of one server. Member names are the
// server's own, so a member means what it means in the server's report; the
// views carry only the members listed in dto.cc and turn durations into texts.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zorv::servers {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// One server found by the list gather. Reports keep the server's JSON.
struct Server {
  Json info;   // "server" of the PING reply; null until the server answered it
  Json stats;  // "statsz" of the same reply
  std::chrono::nanoseconds rtt{0};
  std::optional<Json> gatewayz;
  std::optional<Json> leafz;
};

// "" for zero; otherwise the standard duration text with digits after a
// point cut to the first one: 1.234567s -> 1.2s, 2m0s stays.
std::string ConvertDurationToString(std::chrono::nanoseconds d);

// "26h3m4s": the whole seconds from start to now.
std::string UptimeText(std::chrono::nanoseconds since_start);

OrderedJson ServerInfoToDTO(const Json& info);
// now: the moment start_str counts to.
OrderedJson ServerStatsToServerStatsDTO(const Json& statsz, std::chrono::system_clock::time_point now);
OrderedJson ServerToServerDTO(const Server& server, std::chrono::system_clock::time_point now);

// Null for a null report.
OrderedJson VarzToVarzDTO(const Json& varz);
OrderedJson LeafzToLeafzDTO(const Json& leafz);
OrderedJson AccountzToAccountzDTO(const Json& accountz);
OrderedJson GatewayzToGatewayzDTO(const Json& gatewayz);

// One member of the JetStream meta group.
struct JetStreamRaftInfo {
  std::string connection_name;
  std::string id;
  bool leader = false;
  bool current = false;
  bool online = false;
  std::chrono::nanoseconds active{0};
  uint64_t lag = 0;
};
OrderedJson JetStreamRaftInfoToDTO(const JetStreamRaftInfo& info);

}  // namespace zorv::servers
