// Discovers and inspects the micro services of a connection: every request
// is a gather on the work connection over $SRV.PING, $SRV.INFO or $SRV.STATS.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cache/cache.h"
#include "connection/active_connection_manager.h"
#include "logging/logger.h"
#include "microservices/dto.h"

namespace zorv::microservices {

inline constexpr char kPingCacheKey[] = "ping_microservices";

struct NamesQuery {
  std::string search;
  int64_t limit = 0;  // 0 or less keeps all
  bool bypass_cache = false;
  bool fuzzy_match = false;
};

struct PingPage {
  std::vector<Json> items;  // ping replies, one per name
  int64_t total = 0;
};

class MicroserviceService {
 public:
  MicroserviceService(connection::ActiveConnectionManager& connections, cache::Cache& cache, logging::Logger log);

  // First reply of each name that matches, sorted and cut.
  base::Result<PingPage> PingMicroservices(const std::string& connection_id, const NamesQuery& query);
  base::Result<std::vector<Json>> PingMicroservicesByName(const std::string& connection_id, const std::string& name);
  base::Result<std::vector<MicroReply>> MicroserviceStatsByName(const std::string& connection_id,
                                                                const std::string& name);
  base::Result<std::optional<MicroReply>> MicroserviceStatsByNameAndID(const std::string& connection_id,
                                                                       const std::string& name,
                                                                       const std::string& id);
  base::Result<std::vector<MicroReply>> MicroserviceInfoByName(const std::string& connection_id,
                                                               const std::string& name);

 private:
  // Every reply in arrival order; no responders gives an empty list.
  base::Result<std::vector<MicroReply>> GatherAll(const std::string& connection_id, const std::string& subject,
                                                  const char* kind);
  base::Result<std::vector<Json>> GetPingMicroservices(const std::string& connection_id, bool bypass_cache);

  connection::ActiveConnectionManager& connections_;
  cache::TypedCache<std::shared_ptr<const std::vector<Json>>> ping_cache_;
  logging::Logger log_;
};

// Orders by score (highest first; stable, so equal scores keep arrival
// order) or by name.
struct ScoredPing {
  Json ping;
  double score = 0;
};
void SortMicroservicePings(std::vector<ScoredPing>& candidates, bool by_score);

}  // namespace zorv::microservices
