// The servers of a connected deployment, asked over the connection's
// system-account side: the server list (cached per connection), one server's
// reports, configuration reload and the JetStream meta-group report.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"
#include "cache/cache.h"
#include "connection/active_connection_manager.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "servers/dto.h"

namespace zorv::servers {

struct ServerListQuery {
  bool disable_cache = false;
  std::string search;
  int64_t limit = 150;  // 0 or less keeps all
  bool fuzzy_match = false;
};

struct VarzReport {
  Json varz;
  std::chrono::nanoseconds rtt{0};  // from sending to decoding the reply
};

inline constexpr char kServersListCacheKey[] = "servers_list";
inline constexpr char kNoMetaLeader[] = "Unable to locate a cluster meta leader.";

class ServerService {
 public:
  // env starts the threads that ask the servers side by side.
  ServerService(platform::Env& env, connection::ActiveConnectionManager& connections, cache::Cache& cache,
                logging::Logger log);

  base::Result<std::vector<Server>> GetServers(const std::string& connection_id, const ServerListQuery& query);
  base::Result<VarzReport> GetServerVarz(const std::string& connection_id, const std::string& server_id);
  // Leafs sorted by name.
  base::Result<Json> GetServerLeafz(const std::string& connection_id, const std::string& server_id);
  base::Result<Json> GetServerAccountz(const std::string& connection_id, const std::string& server_id);
  base::Result<Json> GetGatewayz(const std::string& connection_id, const std::string& server_id);
  // Success only when the server answered without an error.
  base::Result<bool> ReloadServerConfig(const std::string& connection_id, const std::string& server_id);
  // Members sorted by name; fails with kNoMetaLeader without a leader.
  base::Result<std::vector<JetStreamRaftInfo>> GetJetStreamRaftInfo(const std::string& connection_id);

 private:
  base::Result<std::vector<Server>> GatherServers(const std::string& connection_id);
  // One request to $SYS.REQ.SERVER.<id>.<what>; the decoded reply or null.
  base::Result<Json> AskServer(const std::string& connection_id, const std::string& server_id,
                               const std::string& what, const nlohmann::ordered_json& body,
                               std::chrono::nanoseconds max_wait, const std::string& decode_log,
                               const std::string& decode_wrap);

  platform::Env& env_;
  connection::ActiveConnectionManager& connections_;
  cache::TypedCache<std::shared_ptr<const std::vector<Server>>> list_cache_;
  logging::Logger log_;
};

// Search, order and cut of the list as the list route asks.
std::vector<Server> SelectServers(const std::vector<Server>& servers, const ServerListQuery& query);

// The meta-group report from the JSZ replies of every server.
base::Result<std::vector<JetStreamRaftInfo>> RaftInfoFromJsz(std::vector<Json> replies);

}  // namespace zorv::servers
