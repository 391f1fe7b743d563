/*
 * Turns the state of a connection into the JSON of the status views. ConnectionStatusDetailsToDTO
 * is the outermost step: it holds the entry's reader lock while it builds the whole object, and
 * the converters it calls for each side and for the connect result take no lock of their own. Keys
 * keep the order in which they are assigned here. An error that is absent leaves its key out,
 * while an absent side is written as null.
 */
#include "connection/status.h"

#include <cmath>

#include "connection/active_connection_manager.h"

namespace zorv::connection {

std::string ConnectionStatusName(int status) {
  switch (status) {
    case natsutil::kClientDisconnected:
      return "DISCONNECTED";
    case natsutil::kClientConnected:
      return "CONNECTED";
    case natsutil::kClientClosed:
      return "CLOSED";
    case natsutil::kClientReconnecting:
      return "RECONNECTING";
    case natsutil::kClientConnecting:
      return "CONNECTING";
    case natsutil::kClientDrainingSubs:
      return "DRAINING_SUBS";
    case natsutil::kClientDrainingPubs:
      return "DRAINING_PUBS";
    default:
      return "unknown status";
  }
}

double RttMilliseconds(std::chrono::nanoseconds rtt) {
  constexpr int64_t kStep = 10'000;  // 10 µs
  int64_t ns = rtt.count();
  int64_t half = kStep / 2;
  // Integer division cuts toward zero, so half a step is added first; a negative value is rounded
  // as its positive counterpart and negated, which sends halves away from zero. 1,234,567 ns gives
  // 1,230,000, and -15,000 ns gives -20,000.
  int64_t rounded = ns >= 0 ? ((ns + half) / kStep) * kStep : -((-ns + half) / kStep) * kStep;
  // Loses nothing, since rounded is a multiple of 10,000: 1,230,000 becomes 1230, returned as
  // 1.23.
  int64_t micros = rounded / 1000;
  return static_cast<double>(micros) / 1000.0;
}

namespace {

// A failed status with an empty message also writes no key, so a missing key alone does not prove
// success.
void PutError(nlohmann::ordered_json& out, const char* key, const base::Status& status) {
  if (!status.ok() && !status.error().message().empty()) out[key] = status.error().message();
}

}  // namespace

nlohmann::ordered_json ConnectResultToDTO(const ConnectResult& result) {
  nlohmann::ordered_json out;
  out["id"] = result.id;
  out["success"] = result.success;
  PutError(out, "general_error", result.general_error);
  out["work_connected"] = result.work_connected;
  PutError(out, "work_connection_error", result.work_connection_error);
  out["has_sys"] = result.has_sys;
  out["sys_connected"] = result.sys_connected;
  PutError(out, "sys_connection_error", result.sys_connection_error);
  return out;
}

nlohmann::ordered_json ActiveConnectionDetailsToDTO(const ActiveConnectionDetails& side) {
  nlohmann::ordered_json out;
  out["status"] = ConnectionStatusName(side.status);
  PutError(out, "disconnect_error", side.disconnect_error);
  out["rtt"] = RttMilliseconds(side.rtt);
  // Set before the loop so that a side without discovered servers shows an empty array, not a
  // missing key.
  out["discovered_servers"] = nlohmann::ordered_json::array();
  for (const auto& url : side.discovered_servers) out["discovered_servers"].push_back(url);
  out["connected_url_redacted"] = side.connected_url_redacted;
  out["connected_cluster_name"] = side.connected_cluster_name;
  out["connected_server_name"] = side.connected_server_name;
  out["connected_server_id"] = side.connected_server_id;
  out["connected_server_version"] = side.connected_server_version;
  out["jetstream_enabled"] =
      side.jetstream_enabled ? nlohmann::ordered_json(*side.jetstream_enabled) : nullptr;
  return out;
}

nlohmann::ordered_json ConnectionStatusDetailsToDTO(const ConnectionStatusDetails& entry) {
  base::ReaderMutexLock lock(entry.mu);
  nlohmann::ordered_json out;
  out["connection_id"] = entry.connection_id;
  // Both keys are written up front, so they are present as null even when there is no active
  // connection.
  out["work_status"] = nullptr;
  out["sys_status"] = nullptr;
  if (entry.active_connection) {
    if (entry.active_connection->work) {
      out["work_status"] = ActiveConnectionDetailsToDTO(*entry.active_connection->work);
    }
    if (entry.active_connection->sys) {
      out["sys_status"] = ActiveConnectionDetailsToDTO(*entry.active_connection->sys);
    }
  }
  out["initial_connect_in_progress"] = entry.initial_connect_in_progress;
  // Unlike the two sides, a missing connect result leaves its key out.
  if (entry.connect_result) out["connect_result"] = ConnectResultToDTO(*entry.connect_result);
  return out;
}

}  // namespace zorv::connection
