/*
 * Collects server statistics over the NATS system connection and turns them into batches of
 * messages for sockets. StatsWatches maps an activity id to its activity and to a set of
 * collectors, which sockets on the same watch share along with the history. Each socket has its
 * own StatsStream with a context, a channel and a thread running Collect. That thread finds the
 * servers, samples them and gathers messages in a PendingMessages, which it empties into the
 * channel; a second thread looks for servers again meanwhile. Cancellation runs one way: the
 * activity or the request ends the stream's context, which closes the channel.
 */
#include "servers/stats_watch.h"

#include <algorithm>
#include <map>

#include "base/bounded_run.h"
#include "base/mutex.h"
#include "natsutil/gather.h"
#include "platform/thread_starter.h"
#include "servers/replies.h"

namespace zorv::servers {
namespace {

using Clock = std::chrono::steady_clock;
// Capacity of a stream's channel. Beyond it TrySend gives up, while Send waits for the socket to
// catch up.
constexpr size_t kBatchesInFlight = 10;
// Bounds one pass: with 25 servers that each use up the full 2 s of kStatszWait, the requests run
// as 10, 10 and 5, and the pass takes about 6 s.
constexpr size_t kRequestsInFlight = 10;
constexpr auto kDiscoveryWait = std::chrono::seconds(2);
constexpr auto kStatszWait = std::chrono::seconds(2);

// Messages produced since the last frame.
class PendingMessages {
 public:
  // Called by the request threads and by the rediscovery thread while Collect's loop takes
  // messages, hence the lock.
  void Add(OrderedJson message) {
    base::MutexLock lock(mu_);
    messages_.push_back(std::move(message));
  }
  // Emptying and returning happen under one lock, so a message added meanwhile lands in this batch
  // or the next, never in both or neither.
  StatsBatch Take() {
    base::MutexLock lock(mu_);
    return std::exchange(messages_, {});
  }

 private:
  base::Mutex mu_;
  StatsBatch messages_ GUARDED_BY(mu_);
};

// The callers read members of the reply, so valid JSON of another kind, such as [] or 3, is turned
// into an error here.
base::Result<Json> DecodeObjectReply(const std::string& payload) {
  auto value = DecodeReply(payload);
  if (value.ok() && !value->is_object()) return base::Error("reply is not a JSON object");
  return value;
}

}  // namespace

std::string ServerGoneText(const std::string& server_id) {
  return "no server answers as " + server_id + ": it has stopped, or restarted under a new ID";
}

namespace {

// One STATSZ request; the converted statistics.
base::Result<OrderedJson> CollectSingleServerStats(const natsutil::ConnectionPtr& conn, const std::string& server_id) {
  // Filled by the reply handler; still empty afterwards if no reply was handled, which is checked
  // separately from Gather's own error.
  std::optional<OrderedJson> stats;
  // For the server id NABC the subject is $SYS.REQ.SERVER.NABC.STATSZ, which only that server
  // answers.
  auto gathered = natsutil::Gather(nlohmann::ordered_json::object(), "$SYS.REQ.SERVER." + server_id + ".STATSZ", 1,
                                   kStatszWait, conn, [&](const std::string& payload) -> base::Status {
                                     auto reply = DecodeObjectReply(payload);
                                     if (!reply.ok()) {
                                       return base::Error::Wrap("could not decode server stats response",
                                                                reply.error());
                                     }
                                     stats = ServerStatsToServerStatsDTO(MemberOf(*reply, "statsz"),
                                                                         std::chrono::system_clock::now());
                                     return base::Ok();
                                   });
  // The servers were found over this connection, so the account may ask
  // them: nobody answering to this ID means no server has it any more.
  if (!gathered.ok() && gathered.error().Is(base::ErrorKind::kNoResponders)) {
    // Replaces the text but keeps the error kind, so callers can still recognise the case.
    return base::Error(ServerGoneText(server_id), base::ErrorKind::kNoResponders);
  }
  if (!gathered.ok()) return gathered.error();
  if (!stats) return base::Error("failed to receive server stats");
  return *stats;
}

// Asks every collector's server once, at most kRequestsInFlight at a time,
// and waits for all.
void CollectServerStats(const base::ThreadStarter& start, const natsutil::ConnectionPtr& conn,
                        const CollectorSet& collectors, PendingMessages& pending, const logging::Logger& log) {
  // A copy of the list: indexes stay valid while the rediscovery drops or adds collectors, and a
  // collector dropped during the pass lives until the pass is over.
  const auto all = collectors.All();
  base::Status ran = base::RunBounded(start, all.size(), kRequestsInFlight, [&](size_t i) {
    StatsCollector& collector = *all[i];
    const auto start = Clock::now();
    // Caught per server, so an exception costs that server's sample and the others still get
    // theirs.
    try {
      auto stats = CollectSingleServerStats(conn, collector.server_id());
      if (!stats.ok()) {
        log.Debug("Failed to collect server stats",
                  {{"serverID", collector.server_id()}, logging::Err(stats.error())});
        // The failure is kept in the shared collector so that snapshots for sockets joining later
        // show it; the message below goes only to this task's own socket.
        collector.SetFailure(stats.error().message());
        pending.Add(WatchMessage("error", collector.server_id(),
                                 {{"server_id", collector.server_id()},
                                  {"error", stats.error().message()},
                                  {"code", "COLLECTION_ERROR"}}));
        // Leaves only this server's callback; the pass goes on with the rest.
        return;
      }
      // Stores the sample in the shared history and returns the message data, with rates computed
      // against the sample before it.
      OrderedJson update = collector.AddStats({std::chrono::system_clock::now(), std::move(*stats)});
      log.Debug("Collected server stats",
                {{"serverID", collector.server_id()},
                 {"duration", std::chrono::duration<double>(Clock::now() - start).count()}});
      pending.Add(WatchMessage("update", collector.server_id(), std::move(update)));
    } catch (const std::exception& e) {
      log.Error("Panic during server stats collection", {{"panic", e.what()}});
    }
  });
  if (!ran.ok()) log.Error("Panic during server stats collection", {{"panic", ran.error().message()}});
}

// Drops the collectors of servers that did not answer and whose name a
// server with another ID now has: the same server, restarted. A "removed"
// message tells the socket.
void DropReplacedServers(const std::map<std::string, OrderedJson>& infos, CollectorSet& collectors,
                         PendingMessages& pending, const logging::Logger& log) {
  // Should two servers that answered share a name, the one whose id sorts last is kept as the
  // successor.
  std::map<std::string, std::string> id_by_name;
  for (const auto& [id, info] : infos) id_by_name[info.value("name", std::string())] = id;
  for (const auto& collector : collectors.All()) {
    // Refers into the collector. The list being walked holds a share of it, so the id is still
    // valid after Remove.
    const std::string& id = collector->server_id();
    // A server that answered is kept, whatever its name.
    if (infos.count(id) > 0) continue;
    auto successor = id_by_name.find(collector->server_name());
    // Say A, named n1, is silent and B answers as n1: A is dropped and reported as replaced by B.
    // Without such a successor the silent server stays, and its failures go on being reported.
    if (successor == id_by_name.end() || successor->second == id || !collectors.Remove(id)) continue;
    log.Info("Server replaced by a server of the same name", {{"serverID", id}, {"replacedBy", successor->second}});
    pending.Add(WatchMessage("removed", id, {{"server_id", id}, {"replaced_by", successor->second}}));
  }
}

// Finds every server with one PING and adds a collector for each one not
// yet collected; a snapshot of each new one (of every one found, with
// snapshot_all) goes to pending.
base::Status DiscoverServers(const natsutil::ConnectionPtr& conn, CollectorSet& collectors, PendingMessages& pending,
                             const logging::Logger& log, bool snapshot_all) {
  struct {
    base::Mutex mu;
    std::map<std::string, OrderedJson> infos GUARDED_BY(mu);
  } found;
  auto gathered = natsutil::Gather(nlohmann::ordered_json::object(), "$SYS.REQ.SERVER.PING", 0, kDiscoveryWait, conn,
                                   [&](const std::string& payload) -> base::Status {
                                     auto reply = DecodeObjectReply(payload);
                                     if (!reply.ok()) {
                                       log.Error("Could not decode server response", {logging::Err(reply.error())});
                                       return reply.error();
                                     }
                                     OrderedJson info = ServerInfoToDTO(MemberOf(*reply, "server"));
                                     const std::string id = info["id"];
                                     base::MutexLock lock(found.mu);
                                     // Keyed by id, so a server that answers twice counts once,
                                     // with its last reply.
                                     found.infos[id] = std::move(info);
                                     return base::Ok();
                                   });
  // Leaves before any collector is touched: a failed search must not make running servers look
  // replaced.
  if (!gathered.ok()) return base::Error::Wrap("failed to get initial server list", gathered.error());
  std::map<std::string, OrderedJson> infos;
  {
    // Moved out so that the steps below work without the lock.
    base::MutexLock lock(found.mu);
    infos = std::move(found.infos);
  }
  // Done before the loop below so that a restarted server's "removed" message precedes the
  // "snapshot" of its new id.
  DropReplacedServers(infos, collectors, pending, log);
  for (const auto& [id, info] : infos) {
    bool created = false;
    auto collector = collectors.Upsert(id, info, &created);
    log.Debug(created ? "Created new collector" : "Reusing existing collector", {{"serverID", id}});
    if (created || snapshot_all) pending.Add(WatchMessage("snapshot", id, collector->Snapshot()));
  }
  return base::Ok();
}

}  // namespace

// The order matters. Cancelling closes the channel through a callback, which frees a task blocked
// in Send; if the callbacks were removed first, the join could wait forever. The callbacks go last
// because the activity may live on. A stream whose thread never started has nothing to join.
StatsStream::~StatsStream() {
  if (ctx_) ctx_->Cancel();
  if (task_.joinable()) task_.join();
  for (auto& [ctx, handle] : on_done_) ctx->RemoveOnDone(handle);
}

// The object has to be owned by a shared_ptr: starting a watch calls shared_from_this, which
// throws otherwise, and Track's callback could not reach it to forget the watch.
StatsWatches::StatsWatches(platform::Env& env, connection::ActiveConnectionManager& connections,
                           logging::Logger log, StatsWatchTiming timing)
    : env_(env), connections_(connections), log_(std::move(log)), timing_(timing) {}

// Not a pure query: an activity found ended is also forgotten. The answer can be out of date at
// once, so callers still have to handle a null from GetStoredActivity.
bool StatsWatches::IsActivityActive(const std::string& activity_id) {
  std::shared_ptr<activity::Activity> found = GetStoredActivity(activity_id);
  log_.Debug("Checking activity status", {{"activityID", activity_id}, {"exists", found != nullptr}});
  if (!found) return false;
  if (!found->Ctx()->Done()) {
    log_.Debug("Activity is still active", {{"activityID", activity_id}});
    return true;
  }
  Forget(activity_id);
  log_.Debug("Activity context done, removed from tracking", {{"activityID", activity_id}});
  return false;
}

void StatsWatches::Track(const std::shared_ptr<activity::Activity>& activity) {
  const std::string id = activity->ID();
  {
    // Released before OnDone is called, since Forget takes the same lock and would block if the
    // callback ran right there.
    base::MutexLock lock(activities_mu_);
    // Tracking an id again changes nothing and registers no second callback.
    if (!activities_.emplace(id, activity).second) return;
  }
  // The watch's history goes when the activity ends.
  std::weak_ptr<StatsWatches> weak = weak_from_this();
  // Holds the id and not the activity, whose context would otherwise keep its own owner alive. The
  // weak pointer lets StatsWatches go first.
  activity->Ctx()->OnDone([weak, id] {
    if (auto self = weak.lock()) self->Forget(id);
  });
}

// Null for an unknown id. The caller gets its own share, so a Forget on another thread does not
// destroy the activity under it.
std::shared_ptr<activity::Activity> StatsWatches::GetStoredActivity(const std::string& activity_id) {
  base::ReaderMutexLock lock(activities_mu_);
  auto it = activities_.find(activity_id);
  return it == activities_.end() ? nullptr : it->second;
}

// The two locks are taken one after the other, never together, so they need no order. Running
// tasks hold their own share of the collectors and are not disturbed. Calling it twice for one id
// is harmless, which matters because both IsActivityActive and the activity's callback do.
void StatsWatches::Forget(const std::string& activity_id) {
  {
    base::MutexLock lock(activities_mu_);
    activities_.erase(activity_id);
  }
  base::MutexLock lock(collectors_mu_);
  collectors_.erase(activity_id);
}

std::shared_ptr<CollectorSet> StatsWatches::CollectorsOf(const std::string& activity_id, bool* existed) {
  base::MutexLock lock(collectors_mu_);
  // The lookup inserts a null entry for a new id, and that null is what marks it as new. Under the
  // exclusive lock, two sockets arriving together get the same set and only the first sees it as
  // new.
  auto& set = collectors_[activity_id];
  *existed = set != nullptr;
  if (!set) set = std::make_shared<CollectorSet>();
  return set;
}

// Any error return destroys the half-built stream, whose destructor cancels the context and
// removes the callbacks registered so far.
base::Result<std::unique_ptr<StatsStream>> StatsWatches::WatchServerStatsWithHistory(
    const base::ContextPtr& request_ctx, const std::string& connection_id,
    const std::shared_ptr<activity::Activity>& activity) {
  const std::string id = activity->ID();
  log_.Debug("Starting server stats watch with history", {{"connectionID", connection_id}, {"activityID", id}});
  // The $SYS.REQ subjects are served to the system account, so an ordinary connection would not
  // do.
  auto conn = connections_.GetSysConnectionForID(connection_id);
  if (!conn.ok()) return base::Error::Wrap("failed to get system connection", conn.error());

  auto stream = std::make_unique<StatsStream>();
  stream->channel_ = std::make_shared<StatsChannel>(kBatchesInFlight);
  stream->ctx_ = base::Context::WithCancel(request_ctx);
  // Weak, so that a long-lived activity does not keep the context of a finished stream.
  std::weak_ptr<base::Context> weak_ctx = stream->ctx_;
  stream->on_done_.emplace_back(activity->Ctx(), activity->Ctx()->OnDone([weak_ctx] {
    if (auto ctx = weak_ctx.lock()) ctx->Cancel();
  }));
  // A task waiting for room in the channel gives up when the watch ends.
  std::weak_ptr<StatsChannel> weak_channel = stream->channel_;
  stream->on_done_.emplace_back(stream->ctx_, stream->ctx_->OnDone([weak_channel] {
    if (auto channel = weak_channel.lock()) channel->Close();
  }));

  bool existed = false;
  std::shared_ptr<CollectorSet> collectors = CollectorsOf(id, &existed);
  if (existed) {
    log_.Debug("Reusing existing collectors for activity", {{"collectorsCount", collectors->size()}});
    StatsBatch snapshots;
    // Sent before the thread starts, so a joining socket sees the stored history at once instead
    // of after a discovery of up to 2 s. All snapshots form one batch and take one place in the
    // channel.
    for (const auto& collector : collectors->All()) {
      snapshots.push_back(WatchMessage("snapshot", collector->server_id(), collector->Snapshot()));
    }
    if (!snapshots.empty() && !stream->channel_->TrySend(std::move(snapshots))) {
      log_.Debug("Could not send existing collector snapshots immediately, channel full - will be sent in next batch");
    }
  } else {
    log_.Info("Creating new collectors for activity", {{"activityID", id}});
  }
  // Holding self keeps this object alive for the thread, and the rest is captured by value because
  // the thread outlives this call.
  auto task = env_.StartThread([this, self = shared_from_this(), connection_id, ctx = stream->ctx_, activity,
                                channel = stream->channel_, collectors, sys = *conn] {
    Collect(connection_id, ctx, activity, channel, collectors, sys);
  });
  if (!task.ok()) return base::Error::Wrap("cannot start the collection", task.error());
  stream->task_ = std::move(task).value();
  return stream;
}

// Runs on the stream's thread in three stages: a first discovery and collection sent at once, then
// a loop of passes and flushes beside the rediscovery thread, then the shutdown of both.
void StatsWatches::Collect(const std::string& connection_id, const base::ContextPtr& ctx,
                           const std::shared_ptr<activity::Activity>& activity,
                           const std::shared_ptr<StatsChannel>& channel,
                           const std::shared_ptr<CollectorSet>& collectors, const natsutil::ConnectionPtr& conn) {
  const logging::Logger log = log_.With({{"connectionID", connection_id}, {"activityID", activity->ID()}});
  PendingMessages pending;
  // Tries once without waiting, so a slow socket cannot hold up the start. The two texts are log
  // lines for success and for a full channel.
  auto send_now = [&](const char* sent, const char* full) {
    StatsBatch batch = pending.Take();
    if (batch.empty()) return;
    const size_t count = batch.size();
    if (channel->TrySend(std::move(batch))) {
      log.Debug(sent, {{"messageCount", count}});
    } else {
      log.Debug(full);
    }
  };
  // An exception costs one pass; the loop calling this carries on.
  auto collect = [&](const char* panic_text) {
    try {
      CollectServerStats(platform::StartsThreadsWith(env_), conn, *collectors, pending, log);
    } catch (const std::exception& e) {
      log.Error(panic_text, {{"panic", e.what()}});
    }
  };

  base::Status discovered = base::Error("server discovery failed");
  try {
    discovered = DiscoverServers(conn, *collectors, pending, log, /*snapshot_all=*/true);
  } catch (const std::exception& e) {
    discovered = base::Error(e.what());
  }
  // Not fatal: a joined watch may already have collectors to sample, and the rediscovery tries
  // again after discover_every.
  if (!discovered.ok()) {
    log.Warn("Failed to send initial snapshots, will continue with live collection",
             {logging::Err(discovered.error())});
  }
  send_now("Sent initial snapshots immediately", "Could not send initial snapshots immediately, channel full");
  // The watch may have ended during the discovery, and then a pass of requests would be wasted.
  if (!ctx->Done()) {
    collect("Panic during immediate server stats collection");
    send_now("Sent immediate collection data", "Could not send immediate collection data, channel full");
  }
  // Finding the servers takes up to a second or two: it runs beside the
  // collection so that sampling keeps its pace.
  auto rediscovery = env_.StartThread([&] {
    // Waits first, then searches, since a discovery has just been done; the wait returns true once
    // the context ends, which stops the loop.
    while (!ctx->WaitFor(timing_.discover_every)) {
      try {
        if (base::Status found = DiscoverServers(conn, *collectors, pending, log, /*snapshot_all=*/false);
            !found.ok()) {
          log.Debug("Failed to find the servers again", {logging::Err(found.error())});
        }
      } catch (const std::exception& e) {
        log.Error("Panic while finding the servers again", {{"panic", e.what()}});
      }
    }
  });
  if (!rediscovery.ok()) {
    log.Error("cannot start finding the servers again", {logging::Err(rediscovery.error())});
    (void)activity->FailIfRunning("Failed to start server stats watching", rediscovery.error().message());
    // Closed only after the failure is recorded: the close wakes Serve, which looks at the watch
    // first to find the reason to send.
    channel->Close();
    return;
  }
  auto next_collect = Clock::now() + timing_.collect_every;
  auto next_flush = Clock::now() + timing_.flush_every;
  while (!ctx->Done()) {
    // Sleeps until the nearer deadline. With the default timing that is mostly the 50 ms flush,
    // with a pass every 1000 ms. A pass runs on this same thread, so its messages go out after the
    // whole pass.
    ctx->WaitFor(std::min(next_collect, next_flush) - Clock::now());
    if (ctx->Done()) break;
    const auto now = Clock::now();
    if (now >= next_flush) {
      // Counted from now, not from the missed deadline, so late flushes are not made up in a
      // burst.
      next_flush = now + timing_.flush_every;
      StatsBatch batch = pending.Take();
      // Waits when the channel is full, which slows sampling to the pace of the client. False
      // means the channel was closed, so the loop ends.
      if (!batch.empty() && !channel->Send(std::move(batch))) break;
    }
    if (now >= next_collect) {
      collect("Panic during server stats collection");
      // Ticks that fell due during a slow pass are dropped.
      next_collect = std::max(next_collect + timing_.collect_every, Clock::now());
    }
  }
  ctx->Cancel();  // also when the channel closed: ends the rediscovery
  // The rediscovery uses this function's locals by reference, so it must finish before they go. A
  // search under way can hold this up for about its 2 s wait.
  rediscovery->join();
  log.Debug(activity->Ctx()->Done() ? "Activity cancelled, stopping server stats watch"
                                    : "Context cancelled, stopping server stats watch");
  log.Debug("Server stats watch WebSocket stopped");
  channel->Close();
}

}  // namespace zorv::servers
