/*
 * Asks the servers over the connection's NATS system side and shapes their replies. GetServers
 * takes the list from the cache or runs three broadcasts that meet in one ServerMerge, and then
 * searches, orders and cuts it. Reports about one server and the reload go through AskServer,
 * whose null answer each caller turns into its own error. GetJetStreamRaftInfo collects the
 * replies of a broadcast and leaves finding the leader to RaftInfoFromJsz. The system connection
 * is looked up before a request is sent, and a failed lookup is returned as it is.
 */
#include "servers/server_service.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

#include "base/bounded_run.h"
#include "base/json_members.h"
#include "base/mutex.h"
#include "natsutil/gather.h"
#include "platform/thread_starter.h"
#include "searchutil/fuzzy.h"
#include "servers/replies.h"

namespace zorv::servers {
namespace {

using Clock = std::chrono::steady_clock;
// Given to each of the three list gathers. Side by side they share the same two seconds; one after
// the other they can add up to six.
constexpr auto kListWait = std::chrono::seconds(2);
constexpr auto kReportWait = std::chrono::seconds(2);
constexpr auto kReloadWait = std::chrono::milliseconds(1300);
constexpr auto kJszWait = std::chrono::seconds(1);

// The merged entries of the three list gathers, keyed by server ID.
class ServerMerge {
 public:
  // Runs fn on the entry for id with the lock held, so fn should stay short. An unknown ID gets an
  // empty entry first, which lets the ping, gateway and leaf replies of a server arrive in any
  // order.
  template <typename Fn>
  void Update(const std::string& id, Fn fn) {
    base::MutexLock lock(mu_);
    fn(entries_[id]);
  }
  std::vector<Server> Answered() {
    base::MutexLock lock(mu_);
    std::vector<Server> servers;
    for (auto& [id, server] : entries_) {
      // Only the ping fills in info. A server known just from its gateway or leaf reply has none
      // and is left out of the list.
      if (!server.info.is_null()) servers.push_back(server);
    }
    return servers;
  }

 private:
  base::Mutex mu_;
  std::map<std::string, Server> entries_ GUARDED_BY(mu_);
};

// A reply to a list gather without a report is skipped: a server's error
// answer must not fail the list.
natsutil::ReplyCallback MergeReport(ServerMerge& merge, bool gateway, const logging::Logger& log,
                                    const std::string& decode_log) {
  // The callback refers to merge, which must outlive it, but owns copies of the logger and the log
  // text.
  return [&merge, gateway, log, decode_log](const std::string& payload) -> base::Status {
    auto reply = DecodeReply(payload);
    if (!reply.ok()) {
      log.Error(decode_log, {logging::Err(reply.error())});
      // A reply that is not JSON is handed to the gather as an error, unlike a JSON reply without
      // a report, which is skipped below.
      return reply.error();
    }
    // Points into reply, so it may be used only while reply lives; Update copies the report before
    // the callback returns.
    const Json* data = reply->is_object() && reply->contains("data") ? &(*reply)["data"] : nullptr;
    if (data == nullptr || !data->is_object()) return base::Ok();
    // The ID comes from data.server_id here and from server.id in the ping. Both have to name the
    // same server for the parts to meet in one entry.
    merge.Update(base::StringMember(*data, "server_id"),
                 [&](Server& server) { (gateway ? server.gatewayz : server.leafz) = *data; });
    return base::Ok();
  };
}

}  // namespace

ServerService::ServerService(platform::Env& env, connection::ActiveConnectionManager& connections,
                             cache::Cache& cache, logging::Logger log)
    : env_(env),
      connections_(connections), list_cache_(cache, kServersListCacheKey), log_(std::move(log)) {}

base::Result<std::vector<Server>> ServerService::GetServers(const std::string& connection_id,
                                                            const ServerListQuery& query) {
  // disable_cache skips only the reading. The fresh list is still stored below, so later cached
  // requests profit from it.
  if (!query.disable_cache) {
    // The outer dereference reaches the shared list, which is const and may be in use by other
    // requests; SelectServers copies what it returns.
    if (auto cached = list_cache_.Get(connection_id)) return SelectServers(**cached, query);
  }
  auto gathered = GatherServers(connection_id);
  if (!gathered.ok()) return gathered.error();
  // The list is stored before search and limit are applied, so one entry per connection serves
  // different queries. A failed gather has returned by now and leaves the cache untouched.
  list_cache_.Set(connection_id, std::make_shared<const std::vector<Server>>(*gathered));
  log_.Debug("Got servers", {{"connectionID", connection_id}});
  return SelectServers(*gathered, query);
}

base::Result<std::vector<Server>> ServerService::GatherServers(const std::string& connection_id) {
  auto conn = connections_.GetSysConnectionForID(connection_id);
  if (!conn.ok()) return conn.error();
  const logging::Logger log = log_.With("connectionID", connection_id);
  // The callbacks below refer to merge, start and conn on this stack, so the function must not
  // return while a gather is still running.
  ServerMerge merge;
  // Taken before any gather starts. A server's rtt therefore runs from here to the decoding of its
  // ping reply and includes the time to start the thread.
  const auto start = Clock::now();

  auto ping = [&]() {
    // A broadcast passes 0 where AskServer passes 1 for its single reply, because the number of
    // servers is not known beforehand.
    return natsutil::Gather(std::nullopt, "$SYS.REQ.SERVER.PING", 0, kListWait, *conn,
                            [&](const std::string& payload) -> base::Status {
                              auto reply = DecodeReply(payload);
                              if (!reply.ok()) {
                                log.Error("Could not decode response", {logging::Err(reply.error())});
                                return reply.error();
                              }
                              const Json info = MemberOf(*reply, "server");
                              const Json stats = MemberOf(*reply, "statsz");
                              // Read before Update, so that waiting for the merge's lock does not
                              // count towards the round-trip time.
                              const auto rtt = Clock::now() - start;
                              merge.Update(base::StringMember(info, "id"), [&](Server& server) {
                                server.info = info;
                                server.stats = stats;
                                server.rtt = rtt;
                              });
                              return base::Ok();
                            });
  };
  auto gatewayz = [&]() {
    return natsutil::Gather(std::nullopt, "$SYS.REQ.SERVER.PING.GATEWAYZ", 0, kListWait, *conn,
                            MergeReport(merge, true, log, "Could not decode gatewayz response"));
  };
  auto leafz = [&]() {
    // The merging callback is wrapped to log the raw payload first, which keeps a reply that
    // cannot be decoded visible at debug level.
    auto merge_leafz = MergeReport(merge, false, log, "Could not decode leafz response");
    return natsutil::Gather(std::nullopt, "$SYS.REQ.SERVER.PING.LEAFZ", 0, kListWait, *conn,
                            [&](const std::string& payload) {
                              log.Debug(payload);
                              return merge_leafz(payload);
                            });
  };
  // The three at once; one after the other when threads cannot start.
  const std::function<base::Result<natsutil::Gathered>()> gathers[] = {ping, gatewayz, leafz};
  // Each gather writes only the slot of its own index, so the array needs no lock. The optional
  // lets a slot stand empty until its gather has ended.
  std::optional<base::Result<natsutil::Gathered>> outcomes[std::size(gathers)];
  base::Status ran = base::RunBounded(platform::StartsThreadsWith(env_), std::size(gathers), std::size(gathers),
                                      [&](size_t i) { outcomes[i].emplace(gathers[i]()); });
  if (!ran.ok()) {
    log.Error("Could not get server details", {logging::Err(ran.error())});
    return ran.error();
  }
  // After a successful run each slot is filled and can be dereferenced. The outcomes are checked
  // in the order ping, gatewayz, leafz, and the first error fails the whole list, so a partly
  // merged list is neither returned nor cached.
  for (const auto& gathered : outcomes) {
    const base::Result<natsutil::Gathered>& outcome = *gathered;
    if (!outcome.ok()) {
      log.Error("Could not get server details", {logging::Err(outcome.error())});
      return outcome.error();
    }
  }
  return merge.Answered();
}

// Scores the servers against the search text, sorts them and then cuts to the limit. The
// fuzzy_match flag does not choose the matcher, since both modes use FuzzyMatch: it changes the
// text that is matched and the sort key, which is the score in fuzzy mode and the name otherwise.
std::vector<Server> SelectServers(const std::vector<Server>& servers, const ServerListQuery& query) {
  struct Scored {
    // Points into the caller's list, so that sorting moves small entries and not whole JSON
    // reports; only the selected servers are copied at the end.
    const Server* server;
    double score;
  };
  std::string search = query.search;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes outside ASCII can have as plain char. Only the search text is lowered here; the
  // name goes to the matcher as it is.
  std::transform(search.begin(), search.end(), search.begin(), [](unsigned char c) { return std::tolower(c); });
  std::vector<Scored> scored;
  for (const Server& server : servers) {
    // Without a search text nothing is filtered out and all entries get the same score.
    if (search.empty()) {
      scored.push_back({&server, 1});
      continue;
    }
    const std::string name = base::StringMember(server.info, "name");
    // In fuzzy mode the prefix is part of the matched text, so a search may also hit the word
    // "Server". A score of 0 or less drops the entry.
    const double score = searchutil::FuzzyMatch(query.fuzzy_match ? "Server: " + name : name, search);
    if (score > 0) scored.push_back({&server, score});
  }
  if (query.fuzzy_match) {
    std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  } else {
    std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
      return base::StringMember(a.server->info, "name") < base::StringMember(b.server->info, "name");
    });
  }
  // The cut must follow the sort to keep the best entries. With scores 0.5, 0.9 and 0.7 and a
  // limit of 2, fuzzy mode returns the servers with 0.9 and 0.7.
  if (query.limit > 0 && static_cast<int64_t>(scored.size()) > query.limit) scored.resize(query.limit);
  std::vector<Server> selected;
  for (const Scored& entry : scored) selected.push_back(*entry.server);
  return selected;
}

// Sends one request to one server and decodes its reply. decode_log is the text logged when
// decoding fails; decode_wrap is put around the returned error, and an empty one returns the
// decoding error unchanged.
base::Result<Json> ServerService::AskServer(const std::string& connection_id, const std::string& server_id,
                                            const std::string& what, const nlohmann::ordered_json& body,
                                            std::chrono::nanoseconds max_wait, const std::string& decode_log,
                                            const std::string& decode_wrap) {
  auto conn = connections_.GetSysConnectionForID(connection_id);
  if (!conn.ok()) return conn.error();
  // Stays null when the gather succeeds without a reply, so callers must check for null before
  // they read members.
  Json answer = nullptr;
  auto gathered = natsutil::Gather(body, "$SYS.REQ.SERVER." + server_id + "." + what, 1, max_wait, *conn,
                                   [&](const std::string& payload) -> base::Status {
                                     auto reply = DecodeReply(payload);
                                     if (!reply.ok()) {
                                       log_.Error(decode_log, {{"connectionID", connection_id},
                                                               logging::Err(reply.error())});
                                       if (decode_wrap.empty()) return reply.error();
                                       return base::Error::Wrap(decode_wrap, reply.error());
                                     }
                                     answer = std::move(*reply);
                                     return base::Ok();
                                   });
  if (!gathered.ok()) return gathered.error();
  return answer;
}

namespace {

// The "data" member of a reply, or the error named by missing.
base::Result<Json> ReportOf(const Json& reply, const char* missing) {
  // A null reply, a reply without data and data that is not an object all end in the same error,
  // so callers get an object or a failure.
  if (reply.is_object() && reply.contains("data") && reply["data"].is_object()) return reply["data"];
  return base::Error(missing);
}

}  // namespace

base::Result<VarzReport> ServerService::GetServerVarz(const std::string& connection_id,
                                                      const std::string& server_id) {
  // Started before AskServer, so the reported time also covers the connection lookup and the
  // decoding.
  const auto start = Clock::now();
  auto reply = AskServer(connection_id, server_id, "VARZ", nlohmann::ordered_json::object(), kReportWait,
                         "Could not decode response", "could not decode server response");
  if (!reply.ok()) return reply.error();
  auto report = ReportOf(*reply, "failed to receive server varz");
  if (!report.ok()) return report.error();
  return VarzReport{std::move(*report), Clock::now() - start};
}

base::Result<Json> ServerService::GetServerLeafz(const std::string& connection_id, const std::string& server_id) {
  const nlohmann::ordered_json options = {{"subscriptions", true}, {"account", ""}};
  auto reply =
      AskServer(connection_id, server_id, "LEAFZ", options, kReportWait, "Could not decode leafz response", "");
  if (!reply.ok()) return reply.error();
  auto report = ReportOf(*reply, "failed to receive server leafz");
  if (!report.ok()) return report.error();
  // A report without a "leafs" array is passed on as it came. Testing with contains first keeps
  // operator[] from adding a null member to it.
  if (report->contains("leafs") && (*report)["leafs"].is_array()) {
    auto& leafs = (*report)["leafs"];
    std::sort(leafs.begin(), leafs.end(), [](const Json& a, const Json& b) {
      return base::StringMember(a, "name") < base::StringMember(b, "name");
    });
  }
  return report;
}

base::Result<Json> ServerService::GetServerAccountz(const std::string& connection_id,
                                                    const std::string& server_id) {
  auto reply = AskServer(connection_id, server_id, "ACCOUNTZ", nlohmann::ordered_json::object(), kReportWait,
                         "Could not decode accountz response", "could not decode accountz response");
  if (!reply.ok()) return reply.error();
  return ReportOf(*reply, "failed to receive server accountz");
}

base::Result<Json> ServerService::GetGatewayz(const std::string& connection_id, const std::string& server_id) {
  // The detail options are off, which asks for the gateways without their accounts and
  // subscriptions.
  const nlohmann::ordered_json options = {{"name", ""},
                                          {"accounts", false},
                                          {"account_name", ""},
                                          {"subscriptions", false},
                                          {"subscriptions_detail", false}};
  auto reply = AskServer(connection_id, server_id, "GATEWAYZ", options, kReportWait,
                         "Could not decode gatewayz response", "could not decode gatewayz response");
  if (!reply.ok()) return reply.error();
  return ReportOf(*reply, "failed to receive server gatewayz");
}

base::Result<bool> ServerService::ReloadServerConfig(const std::string& connection_id,
                                                     const std::string& server_id) {
  auto reply = AskServer(connection_id, server_id, "RELOAD", nlohmann::ordered_json::object(), kReloadWait,
                         "Could not decode reload response", "could not decode reload response");
  // The no-responders text and the connection manager's errors go out as
  // they are.
  if (!reply.ok()) return reply.error();
  // Silence must not count as success, so the null from AskServer becomes an error before the
  // reply is searched for an error member.
  if (reply->is_null()) return base::Error("server did not answer the reload request in time");
  if (reply->is_object() && reply->contains("error")) {
    const Json& error = (*reply)["error"];
    std::string description = base::StringMember(error, "description");
    // An error without a description is shown whole: {"code":500} gives "server refused to reload
    // its configuration: {"code":500}".
    if (description.empty()) description = error.dump();
    return base::Error("server refused to reload its configuration: " + description);
  }
  return true;
}

base::Result<std::vector<JetStreamRaftInfo>> ServerService::GetJetStreamRaftInfo(const std::string& connection_id) {
  auto conn = connections_.GetSysConnectionForID(connection_id);
  if (!conn.ok()) return conn.error();
  // The callback appends to the list under this mutex, so replies can be handled on other threads
  // than the caller's.
  struct {
    base::Mutex mu;
    std::vector<Json> replies GUARDED_BY(mu);
  } found;
  auto gathered = natsutil::Gather(nlohmann::ordered_json::object(), "$SYS.REQ.SERVER.PING.JSZ", 0, kJszWait, *conn,
                                   [&](const std::string& payload) -> base::Status {
                                     auto reply = DecodeReply(payload);
                                     if (!reply.ok()) {
                                       log_.Error("Could not decode response", {{"connectionID", connection_id},
                                                                                logging::Err(reply.error())});
                                       return base::Error::Wrap("could not decode server response", reply.error());
                                     }
                                     // Taken only after decoding, so that parsing one reply does
                                     // not hold up another.
                                     base::MutexLock lock(found.mu);
                                     found.replies.push_back(std::move(*reply));
                                     return base::Ok();
                                   });
  if (!gathered.ok()) return gathered.error();
  // The list is guarded by the mutex, so the lock is needed here too, even though the gather has
  // returned.
  base::MutexLock lock(found.mu);
  return RaftInfoFromJsz(std::move(found.replies));
}

// Finds the reply of the meta leader itself and builds the member list from its meta_cluster
// section, one entry for the leader and one for each replica. Replies without that section are
// passed over.
base::Result<std::vector<JetStreamRaftInfo>> RaftInfoFromJsz(std::vector<Json> replies) {
  auto server_of = [](const Json& reply) { return MemberOf(reply, "server"); };
  // Replies arrive in no fixed order. Sorting by cluster and then by name makes the choice below
  // the same for the same set of replies.
  std::sort(replies.begin(), replies.end(), [&](const Json& a, const Json& b) {
    const Json sa = server_of(a), sb = server_of(b);
    return std::make_pair(base::StringMember(sa, "cluster"), base::StringMember(sa, "name")) <
           std::make_pair(base::StringMember(sb, "cluster"), base::StringMember(sb, "name"));
  });
  // Points into replies, which must not be sorted or changed once this is set.
  const Json* meta = nullptr;
  for (const Json& reply : replies) {
    if (!reply.is_object() || !reply.contains("data")) continue;
    const Json& data = reply["data"];
    if (!data.is_object() || !data.contains("meta_cluster")) continue;
    const Json& section = data["meta_cluster"];
    const std::string leader = base::StringMember(section, "leader");
    // A reply counts only when the leader it names is the server that sent it. The loop does not
    // stop at the first hit, so the last one in sort order wins: if n1 in cluster A and n2 in
    // cluster B both name themselves, n2 is taken.
    if (!leader.empty() && leader == base::StringMember(server_of(reply), "name")) meta = &section;
  }
  // Reached with no replies at all as well as when no server names itself as leader.
  if (meta == nullptr) return base::Error(kNoMetaLeader);

  const std::string leader = base::StringMember(*meta, "leader");
  std::vector<JetStreamRaftInfo> members;
  // The leader's own entry is filled in by hand from the section's leader and peer members. It
  // counts as current and online because the section comes from its own reply; active and lag keep
  // their defaults.
  JetStreamRaftInfo own;
  own.connection_name = leader;
  own.id = base::StringMember(*meta, "peer");
  own.leader = true;
  own.current = true;
  own.online = true;
  members.push_back(own);
  if (meta->contains("replicas") && (*meta)["replicas"].is_array()) {
    for (const Json& replica : (*meta)["replicas"]) {
      JetStreamRaftInfo member;
      member.connection_name = base::StringMember(replica, "name");
      member.id = base::StringMember(replica, "peer");
      member.leader = member.connection_name == leader;
      member.current = base::BoolMember(replica, "current");
      // The server reports "offline" while the result holds online, so the flag is turned round.
      member.online = !base::BoolMember(replica, "offline");
      member.active = std::chrono::nanoseconds(base::NumberMember<int64_t>(replica, "active"));
      member.lag = base::NumberMember<uint64_t>(replica, "lag");
      members.push_back(member);
    }
  }
  // The leader was added first but gets no special place. With leader n2 and replicas n3 and n1
  // the result is n1, n2, n3, and only the leader flag marks n2.
  std::sort(members.begin(), members.end(), [](const JetStreamRaftInfo& a, const JetStreamRaftInfo& b) {
    return a.connection_name < b.connection_name;
  });
  return members;
}

}  // namespace zorv::servers
