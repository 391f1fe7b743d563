/*
 * Asks the micro services on a connection for ping, info and stats replies and collects the
 * answers. The calls by name go through GatherAll and ask anew each time, whereas the names list
 * goes through GetPingMicroservices, which caches replies per connection id. PingMicroservices
 * then reduces that list to one ping per name and scores, sorts and cuts it. Both gathers decode
 * each payload in a callback that fills a list local to the call, under that list's own mutex.
 */
#include "microservices/microservice_service.h"

#include <algorithm>
#include <set>

#include "base/mutex.h"
#include "natsutil/gather.h"
#include "searchutil/fuzzy.h"

namespace zorv::microservices {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGatherWait = std::chrono::milliseconds(1600);

// Replies the gather's callbacks collect.
template <typename Reply>
struct Gathering {
  // Held by the callback while it appends and by the gathering method while it reads the result.
  base::Mutex mu;
  std::vector<Reply> replies GUARDED_BY(mu);
};

}  // namespace

MicroserviceService::MicroserviceService(connection::ActiveConnectionManager& connections, cache::Cache& cache,
                                         logging::Logger log)
    : connections_(connections), ping_cache_(cache, kPingCacheKey), log_(std::move(log)) {}

// Shared by the ping, stats and info calls by name; kind only words the log and error messages.
base::Result<std::vector<MicroReply>> MicroserviceService::GatherAll(const std::string& connection_id,
                                                                     const std::string& subject, const char* kind) {
  auto conn = connections_.GetWorkConnectionForID(connection_id);
  if (!conn.ok()) return conn.error();
  // Taken after the connection lookup, so the lookup does not count towards the round-trip times.
  const auto start = Clock::now();
  Gathering<MicroReply> gathering;
  auto gathered = natsutil::Gather(std::nullopt, subject, 0, kGatherWait, *conn,
                                   [&](const std::string& payload) -> base::Status {
                                     auto reply = DecodeMicroReply(payload);
                                     if (!reply.ok()) {
                                       log_.Error(std::string("Failed to unmarshal ") + kind + " response",
                                                  {logging::Err(reply.error())});
                                       return base::Error::Wrap(
                                           std::string("failed to unmarshal ") + kind + " response", reply.error());
                                     }
                                     base::MutexLock lock(gathering.mu);
                                     // The time is read after decoding and with the lock held, so
                                     // it includes both.
                                     gathering.replies.push_back({std::move(*reply), Clock::now() - start});
                                     return base::Ok();
                                   });
  base::MutexLock lock(gathering.mu);
  // No responders means that no service listens on the subject, which is an empty result. Other
  // failures discard the replies gathered so far, unlike in GetPingMicroservices.
  if (!gathered.ok() && !natsutil::IsNoResponders(gathered.error())) {
    return gathered.error();
  }
  return gathering.replies;
}

base::Result<std::vector<Json>> MicroserviceService::GetPingMicroservices(const std::string& connection_id,
                                                                          bool bypass_cache) {
  // Bypassing skips only the lookup: the fresh replies are still stored below, so later calls that
  // use the cache see them.
  if (!bypass_cache) {
    if (auto cached = ping_cache_.Get(connection_id)) {
      log_.Debug("Found " + std::to_string((*cached)->size()) + " ping microservices in cache");
      // Copies the list out of the shared const vector, so the caller can change its result
      // without touching the cached one.
      return **cached;
    }
  }
  auto conn = connections_.GetWorkConnectionForID(connection_id);
  if (!conn.ok()) return conn.error();
  Gathering<Json> pings;
  auto gathered = natsutil::Gather(std::nullopt, "$SRV.PING", 0, kGatherWait, *conn,
                                   [&](const std::string& payload) -> base::Status {
                                     auto reply = DecodeMicroReply(payload);
                                     if (!reply.ok()) {
                                       log_.Error("Failed to unmarshal ping response", {logging::Err(reply.error())});
                                       return base::Error::Wrap("failed to unmarshal ping response", reply.error());
                                     }
                                     base::MutexLock lock(pings.mu);
                                     pings.replies.push_back(std::move(*reply));
                                     return base::Ok();
                                   });
  base::MutexLock lock(pings.mu);
  // Without a connection no service could answer: that is an outage, not an
  // empty list.
  if (!gathered.ok() &&
      (gathered.error().Is(base::ErrorKind::kNotConnected) || gathered.error().Is(base::ErrorKind::kConnectionLost))) {
    return gathered.error();
  }
  // An empty list after no responders is cached as well. The cache gets its own copy, which has to
  // be made before the return moves the replies out.
  if (gathered.ok() || natsutil::IsNoResponders(gathered.error())) {
    ping_cache_.Set(connection_id, std::make_shared<const std::vector<Json>>(pings.replies));
  }
  // After another failure the replies gathered so far are answered, uncached.
  return std::move(pings.replies);
}

base::Result<PingPage> MicroserviceService::PingMicroservices(const std::string& connection_id,
                                                              const NamesQuery& query) {
  auto pings = GetPingMicroservices(connection_id, query.bypass_cache);
  if (!pings.ok()) {
    log_.Error("failed to ping microservices", {{"connectionID", connection_id}, logging::Err(pings.error())});
    return pings.error();
  }
  std::string search = query.search;
  // Only the search text is lowered here; names go to FuzzyMatch as they are. The lambda takes
  // unsigned char because std::tolower is undefined for negative values.
  std::transform(search.begin(), search.end(), search.begin(), [](unsigned char c) { return std::tolower(c); });
  std::set<std::string> seen;
  std::vector<ScoredPing> matches;
  for (const Json& ping : *pings) {
    const std::string name = MicroName(ping);
    // The first ping of a name stands for all its instances: pings from orders, orders and billing
    // leave two entries. The name is recorded before scoring, so each name is scored once.
    if (!seen.insert(name).second) continue;
    // Both modes score with FuzzyMatch; the flag changes the text that is scored and, further
    // down, the sort order.
    const std::string text = query.fuzzy_match ? "Microservice: " + name : name;
    // An empty search gives every name the score 1, so all of them stay, and sorting by score then
    // keeps arrival order.
    const double score = search.empty() ? 1 : searchutil::FuzzyMatch(text, search);
    if (score > 0) matches.push_back({ping, score});
  }
  PingPage page;
  // Counted before the cut: 30 matches with a limit of 10 give 10 items and a total of 30.
  page.total = static_cast<int64_t>(matches.size());
  SortMicroservicePings(matches, query.fuzzy_match);
  // Cut after sorting, so the best or first entries remain. The comparison with total keeps resize
  // from growing the list with empty pings when the limit is larger.
  if (query.limit > 0 && query.limit < page.total) matches.resize(query.limit);
  for (ScoredPing& match : matches) page.items.push_back(std::move(match.ping));
  return page;
}

void SortMicroservicePings(std::vector<ScoredPing>& candidates, bool by_score) {
  if (by_score) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ScoredPing& a, const ScoredPing& b) { return a.score > b.score; });
    return;
  }
  // Names compare byte by byte, so upper case comes before lower case: "Zeta" sorts before
  // "alpha".
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ScoredPing& a, const ScoredPing& b) { return MicroName(a.ping) < MicroName(b.ping); });
}

base::Result<std::vector<Json>> MicroserviceService::PingMicroservicesByName(const std::string& connection_id,
                                                                             const std::string& name) {
  auto replies = GatherAll(connection_id, "$SRV.PING." + name, "ping");
  if (!replies.ok()) return replies.error();
  std::vector<Json> pings;
  // The round-trip time is dropped here, as the ping view does not show it.
  for (MicroReply& reply : *replies) pings.push_back(std::move(reply.reply));
  return pings;
}

base::Result<std::vector<MicroReply>> MicroserviceService::MicroserviceStatsByName(const std::string& connection_id,
                                                                                   const std::string& name) {
  return GatherAll(connection_id, "$SRV.STATS." + name, "stats");
}

base::Result<std::optional<MicroReply>> MicroserviceService::MicroserviceStatsByNameAndID(
    const std::string& connection_id, const std::string& name, const std::string& id) {
  auto replies = GatherAll(connection_id, "$SRV.STATS." + name + "." + id, "stats");
  if (!replies.ok()) return replies.error();
  // An empty optional tells the caller that no instance answered, which is different from a failed
  // request.
  if (replies->empty()) return std::optional<MicroReply>();
  // If several replies came in, the first to arrive is used.
  return std::optional<MicroReply>(std::move(replies->front()));
}

base::Result<std::vector<MicroReply>> MicroserviceService::MicroserviceInfoByName(const std::string& connection_id,
                                                                                  const std::string& name) {
  return GatherAll(connection_id, "$SRV.INFO." + name, "info");
}

}  // namespace zorv::microservices
