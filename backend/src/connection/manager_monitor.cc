// Keeping the live state of connected connections fresh: facts from the
// client and the server, the JetStream probe, and the monitor thread of each
// live connection.
#include <algorithm>
#include <exception>
#include <optional>

#include "connection/manager_impl.h"
#include "natsutil/connection.h"

namespace zorv::connection {
namespace {

// The first timer refresh comes 100 ms after the monitor starts. Each later one is timed 3 s from
// the end of the refresh before it, so slow round trips do not make refreshes pile up.
constexpr auto kFirstRefresh = std::chrono::milliseconds(100);
constexpr auto kRefreshInterval = std::chrono::seconds(3);
// Between attempts to open a closed side again, as between the client's own
// reconnects.
constexpr auto kReopenWait = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

// A side in one of these statuses has to show a disconnect error; RefreshEntry fills in a general
// one when there is none.
bool IsLost(int status) {
  return status == natsutil::kClientReconnecting || status == natsutil::kClientDisconnected ||
         status == natsutil::kClientClosed;
}

}  // namespace

// Asks the client and, over the network, the server. RefreshEntry calls this between its two
// locked sections, so a slow round trip keeps nobody waiting for entry->mu. An empty
// known_server_id means that nothing is known yet and the server's info is wanted.
SideFacts ConnectionManagerImpl::GatherFacts(const natsutil::ConnectionPtr& conn,
                                             const std::string& known_server_id) {
  SideFacts facts;
  if (!conn) return facts;
  facts.status = conn->Status();
  if (facts.status == natsutil::kClientConnected) {
    auto rtt = conn->RTT();
    if (rtt.ok()) facts.rtt = *rtt;
  }
  facts.discovered_servers = conn->DiscoveredServers();
  std::string url = conn->ConnectedURL();
  // Only the redacted form goes into the facts. The raw URL is used below just to tell whether
  // there is a server to ask.
  facts.connected_url_redacted = natsutil::RedactURL(url);
  facts.server_id = conn->ConnectedServerID();
  // Server info is asked for once per server. With "A" known and the client still on "A" no
  // request is made; after a reconnect to "B" the IDs differ and the info is fetched again.
  if (facts.status == natsutil::kClientConnected && !url.empty() &&
      (known_server_id.empty() || known_server_id != facts.server_id)) {
    auto info = conn->ConnectedServerInfo();
    if (info.ok()) facts.server_info = *info;
  }
  return facts;
}

// The caller holds entry->mu for writing, as RefreshEntry does.
void ConnectionManagerImpl::ApplyFacts(ActiveConnectionDetails& side, const SideFacts& facts) {
  // The closed client connection is being replaced: the side reconnects.
  side.status = side.reopening ? natsutil::kClientReconnecting : facts.status;
  side.rtt = facts.rtt;
  side.discovered_servers = facts.discovered_servers;
  side.connected_url_redacted = facts.connected_url_redacted;
  side.connected_server_id = facts.server_id;
  // Without fresh info the stored name, version and cluster stay, because GatherFacts leaves it
  // out when the server is the one already known.
  if (facts.server_info) {
    side.connected_server_name = facts.server_info->server_name;
    side.connected_server_version = facts.server_info->version;
    side.connected_cluster_name = facts.server_info->cluster;
  }
}

// `enabled` has three cases: false gives an error and no manager, true gives a manager without
// asking the server, and nullopt asks for the account info to find out.
JsmProbe ConnectionManagerImpl::ProbeJetStream(const natsutil::ConnectionPtr& conn,
                                               const NatsContextPtr& context, std::optional<bool> enabled) {
  JsmProbe probe;
  if (!conn) {
    probe.error = base::Error("no active connection");
    return probe;
  }
  JetStreamManagerOptions options;
  if (context) {
    options.api_prefix = context->jetstream_api_prefix;
    options.domain = context->jetstream_domain;
  }
  if (enabled && !*enabled) {
    probe.error = base::Error(std::string(kJetStreamNotEnabled));
    return probe;
  }
  auto jsm = std::make_shared<JetStreamManager>(conn, options);
  if (!enabled) {
    auto info = jsm->AccountInfo();
    // Only an error that clearly says JetStream is not enabled counts as a no. After any other
    // failure the probe still answers enabled and hands out the manager, so a passing fault does
    // not mark JetStream as off.
    if (!info.ok() && IsJetStreamNotEnabled(info.error())) {
      probe.enabled = false;
      probe.error = base::Error(std::string(kJetStreamNotEnabled));
      return probe;
    }
  }
  probe.enabled = true;
  probe.jsm = std::move(jsm);
  return probe;
}

// Stores the outcome, wakes the waiters and then runs the callback without mu_. The callback is
// taken out under the same lock that WhenDone uses, so whichever of the two comes second runs it,
// and it runs once.
void PendingProbe::Finish(JsmProbe outcome) {
  Apply apply;
  {
    base::MutexLock lock(mu_);
    outcome_ = outcome;
    apply = std::move(apply_);
  }
  done_.SignalAll();
  if (apply) apply(outcome);
}

// Gives nullopt when the deadline passes first. The outcome is copied and stays here, so a later
// call can still get it.
std::optional<JsmProbe> PendingProbe::WaitUntil(std::chrono::steady_clock::time_point until) {
  base::MutexLock lock(mu_);
  done_.WaitUntil(mu_, until, [&]() REQUIRES(mu_) { return outcome_.has_value(); });
  return outcome_;
}

// Has no deadline, so it returns only if somebody calls Finish; StartProbe sees to that on its
// thread or, failing that, inline.
JsmProbe PendingProbe::Wait() {
  base::MutexLock lock(mu_);
  done_.Wait(mu_, [&]() REQUIRES(mu_) { return outcome_.has_value(); });
  return *outcome_;
}

// Before the outcome is there the callback is kept for Finish, in a single slot: a second call
// replaces the first callback. Afterwards it runs at once on the caller's thread.
void PendingProbe::WhenDone(Apply apply) {
  base::MutexLock lock(mu_);
  if (!outcome_) {
    apply_ = std::move(apply);
    return;
  }
  JsmProbe outcome = *outcome_;
  // Unlocked before the call, so that a callback may use this object or take other locks without
  // holding mu_.
  lock.Unlock();
  apply(outcome);
}

// The task holds its own references to the probe, the client connection and the context, so the
// caller may drop its own while the probe runs.
std::shared_ptr<PendingProbe> ConnectionManagerImpl::StartProbe(const natsutil::ConnectionPtr& conn,
                                                                const NatsContextPtr& context) {
  auto pending = std::make_shared<PendingProbe>();
  base::Status started = probe_threads_.Run(
      [this, pending, conn, context] { pending->Finish(ProbeJetStream(conn, context, std::nullopt)); });
  // Without a thread the probe runs here, and the caller gets a probe that is already finished,
  // only later.
  if (!started.ok()) {
    log_.Warn("cannot start the JetStream probe on a thread of its own", {logging::Err(started.error())});
    pending->Finish(ProbeJetStream(conn, context, std::nullopt));
  }
  return pending;
}

// Takes weak pointers so that a slow probe does not keep a connection alive that has gone
// meanwhile.
void ConnectionManagerImpl::ApplyLateProbe(const std::weak_ptr<ConnectionStatusDetails>& weak_entry,
                                           const std::weak_ptr<ActiveConnectionDetails>& weak_side,
                                           const JsmProbe& outcome) {
  auto entry = weak_entry.lock();
  auto side = weak_side.lock();
  if (!entry || !side) return;
  {
    base::MutexLock lock(entry->mu);
    if (!entry->active_connection) return;  // disconnected meanwhile
    // The entry may hold other sides by now; an outcome for a side that is no longer one of them
    // is dropped.
    if (entry->active_connection->work != side && entry->active_connection->sys != side) return;
    // A probe of a client connection that has been replaced since.
    if (outcome.jsm && outcome.jsm->connection() != side->conn) return;
    side->pending_probe.reset();
    if (!side->jsm && !side->jetstream_enabled) {  // else a getter took the outcome first
      side->jetstream_enabled = outcome.enabled;
      side->jsm = outcome.jsm;
    }
  }
  log_.Debug("JetStream probe answered after the connect", {{"connectionID", entry->connection_id}});
  // Called after the lock's scope has ended, so a listener can read the entry.
  NotifyConnectionStateListeners(entry->connection_id);
}

// Works in three steps: it copies what it needs under the read lock, talks to the servers with no
// lock, and writes the results under the write lock. Index 0 is the work side and 1 the system
// side. `refresh` picks the sides; `set_error` says whose error is replaced by errors[i], where an
// OK status clears it.
void ConnectionManagerImpl::RefreshEntry(const ConnectionStatusDetailsPtr& entry, const bool (&refresh)[2],
                                         const bool (&set_error)[2], const base::Status (&errors)[2]) {
  std::shared_ptr<ActiveConnectionDetails> sides[2];
  natsutil::ConnectionPtr conns[2];
  NatsContextPtr contexts[2];
  std::string known_server[2];
  bool probe[2] = {false, false};
  {
    base::ReaderMutexLock lock(entry->mu);
    if (!entry->active_connection) return;
    sides[0] = entry->active_connection->work;
    sides[1] = entry->active_connection->sys;
    for (int i = 0; i < 2; ++i) {
      if (!refresh[i] || !sides[i]) continue;
      conns[i] = sides[i]->conn;
      contexts[i] = sides[i]->context;
      // The server counts as known only once its version is stored. If the ID was stored but the
      // info request failed, the version is still empty, so the next refresh asks again.
      if (!sides[i]->connected_server_version.empty()) known_server[i] = sides[i]->connected_server_id;
      // Probes only while nothing is known about JetStream and no probe from StartProbe is still
      // to be applied.
      probe[i] = !sides[i]->jetstream_enabled && !sides[i]->jsm && !sides[i]->pending_probe;
    }
  }
  SideFacts facts[2];
  JsmProbe probes[2];
  for (int i = 0; i < 2; ++i) {
    if (!refresh[i] || !sides[i]) continue;
    facts[i] = GatherFacts(conns[i], known_server[i]);
    if (probe[i]) probes[i] = ProbeJetStream(conns[i], contexts[i], std::nullopt);
  }
  base::MutexLock lock(entry->mu);
  if (!entry->active_connection) return;
  for (int i = 0; i < 2; ++i) {
    // The client connection may have been replaced during the unlocked step; facts about the old
    // one must not be written over the new one's.
    if (!refresh[i] || !sides[i] || sides[i]->conn != conns[i]) continue;
    ActiveConnectionDetails& side = *sides[i];
    ApplyFacts(side, facts[i]);
    // While the side is opened again its error says why it closed.
    if (set_error[i] && !(side.reopening && errors[i].ok())) side.disconnect_error = errors[i];
    // A refresh can find the client already reconnecting before its
    // disconnect event arrives: the status says why from the first frame,
    // in general words until the event brings the client's own.
    if (IsLost(side.status) && side.disconnect_error.ok()) {
      side.disconnect_error = base::Error(natsutil::kConnectionLostText);
    }
    // Checked again because a getter or a late probe may have filled these in while no lock was
    // held.
    if (probe[i] && !side.jsm && !side.jetstream_enabled) {
      side.jetstream_enabled = probes[i].enabled;
      side.jsm = probes[i].jsm;
    }
  }
}

// Checks and marks under one write lock, so a closed side is claimed once: `reopening` stays set
// until ReopenSide has put a new connection in place. A cancelled context means the close was
// intended, and nothing is reopened.
bool ConnectionManagerImpl::StartReopening(const ConnectionStatusDetailsPtr& entry, MonitorQueue::Side index) {
  base::MutexLock lock(entry->mu);
  if (!entry->active_connection || entry->ctx->Done()) return false;
  const auto& side = index == MonitorQueue::kWork ? entry->active_connection->work : entry->active_connection->sys;
  if (!side || side->reopening || !side->conn->IsClosed()) return false;
  side->reopening = true;
  side->status = natsutil::kClientReconnecting;
  if (side->disconnect_error.ok()) side->disconnect_error = base::Error(natsutil::kConnectionLostText);
  return true;
}

// Returns whether the attempts are over, not whether the side is open: true also when the
// connection was disconnected or the side is gone. Only a failed open gives false, and RunMonitor
// then tries again.
bool ConnectionManagerImpl::ReopenSide(const ConnectionStatusDetailsPtr& entry, MonitorQueue::Side index,
                                       const std::shared_ptr<MonitorQueue>& queue) {
  const std::string& id = entry->connection_id;
  const bool sys = index == MonitorQueue::kSys;
  std::shared_ptr<ActiveConnectionDetails> side;
  natsutil::ConnectionPtr closed;
  {
    base::ReaderMutexLock lock(entry->mu);
    if (!entry->active_connection || entry->ctx->Done()) return true;
    side = sys ? entry->active_connection->sys : entry->active_connection->work;
    if (!side || !side->reopening) return true;
    closed = side->conn;
  }
  // Opening goes over the network, so it runs without entry->mu; what may have changed meanwhile
  // is checked again below.
  auto opened = closed->Reopen();
  if (!opened.ok()) {
    log_.Info("cannot open the closed connection again, trying again",
              {logging::Err(opened.error()), {"connectionID", id}, {"sysConn", sys}});
    return false;
  }
  natsutil::ConnectionPtr fresh = *opened;
  // The events are watched before the connection is put in place, so a loss right after opening
  // still reaches the queue.
  WatchClientEvents(*fresh, id, sys, queue);
  bool replaced = false;
  {
    base::MutexLock lock(entry->mu);
    // Disconnect cancels the context before it closes the sides: a side put
    // in place after that would stay open.
    std::shared_ptr<ActiveConnectionDetails> current;
    if (entry->active_connection && !entry->ctx->Done()) {
      current = sys ? entry->active_connection->sys : entry->active_connection->work;
    }
    if (current == side && side->conn == closed) {
      side->conn = fresh;
      // Made over the closed connection; made again on first need.
      side->jsm.reset();
      side->pending_probe.reset();
      side->reopening = false;
      replaced = true;
    }
  }
  if (!replaced) {
    // No side took the new connection, so it is closed here; nobody else would do it.
    fresh->Close();
    return true;
  }
  log_.Info("opened the closed connection again", {{"connectionID", id}, {"sysConn", sys}});
  // What was cached came from before the connection closed.
  if (!sys && options_.clear_cache) options_.clear_cache(id);
  // The same flags serve as refresh and set_error, with OK errors. As `reopening` is already
  // false, this clears the text that said why the side was closed.
  const bool refresh[2] = {!sys, sys};
  const base::Status none[2];
  RefreshEntry(entry, refresh, refresh, none);
  return true;
}

// Stops an earlier monitor of the same ID first, which keeps it to one thread per connection.
base::Status ConnectionManagerImpl::StartMonitor(const ConnectionStatusDetailsPtr& entry,
                                                 std::shared_ptr<MonitorQueue> queue) {
  StopMonitor(entry->connection_id);
  std::weak_ptr<MonitorQueue> weak = queue;
  // Cancelling the context stops the queue, so the thread need not sleep until its next timer. The
  // weak pointer keeps the callback from holding the queue alive.
  entry->ctx->OnDone([weak] {
    if (auto q = weak.lock()) q->Stop();
  });
  // Held from the start of the thread until it is in the map, so StopMonitor cannot miss a thread
  // that already runs.
  base::MutexLock lock(monitors_mu_);
  auto thread = options_.env->StartThread([this, entry, queue] { RunMonitor(entry, queue); });
  if (!thread.ok()) {
    return base::Error("cannot start a thread: " + thread.error().message(), base::ErrorKind::kUnavailable);
  }
  monitors_[entry->connection_id] = Monitor{queue, std::move(thread).value()};
  return base::Ok();
}

// Takes the monitor out of the map under the lock but joins without it, as the join can last as
// long as a refresh. The caller must not hold entry->mu, which the thread may need to finish, and
// must not be the monitor thread itself. An unknown ID is ignored.
void ConnectionManagerImpl::StopMonitor(const std::string& id) {
  Monitor monitor;
  {
    base::MutexLock lock(monitors_mu_);
    auto it = monitors_.find(id);
    if (it == monitors_.end()) return;
    monitor = std::move(it->second);
    monitors_.erase(it);
  }
  if (monitor.queue) monitor.queue->Stop();
  if (monitor.thread.joinable()) monitor.thread.join();
}

void ConnectionManagerImpl::RunMonitor(ConnectionStatusDetailsPtr entry,
                                       std::shared_ptr<MonitorQueue> queue) {
  const std::string& id = entry->connection_id;
  try {
    log_.Info("monitoring connection " + id, {{"connectionID", id}});
    auto next_timer = Clock::now() + kFirstRefresh;
    // When each side's closed client connection is opened again next.
    std::optional<Clock::time_point> reopen_at[2];
    while (true) {
      MonitorQueue::Event events[2];
      // Sleeps until the earliest thing due: with the timer 2.4 s away and a reopening 1 s away,
      // it wakes after 1 s unless an event comes first.
      auto wake = next_timer;
      for (const auto& at : reopen_at) {
        if (at) wake = std::min(wake, *at);
      }
      bool stopped = queue->Wait(wake, events);
      if (stopped || entry->ctx->Done()) {
        log_.Info("connection " + id + " context done. Stopping monitoring", {{"connectionID", id}});
        return;
      }
      bool changed = false;
      // A live connection is never left closed: a side whose client
      // connection closed without Disconnect is opened again, 1 s apart,
      // until it is back or the connection is disconnected.
      for (auto side : {MonitorQueue::kWork, MonitorQueue::kSys}) {
        // A set time means that this side is already being reopened.
        if (reopen_at[side] || !StartReopening(entry, side)) continue;
        log_.Info("connection closed without disconnect, opening it again",
                  {{"connectionID", id}, {"sysConn", side == MonitorQueue::kSys}});
        reopen_at[side] = Clock::now() + kReopenWait;
        changed = true;
      }
      if (events[0].pending || events[1].pending) {
        // Lists cached before a disconnect of the work side are not answered
        // as current during the outage, nor after it: the deployment may have
        // changed meanwhile.
        if (events[0].pending && options_.clear_cache) options_.clear_cache(id);
        bool refresh[2] = {events[0].pending, events[1].pending};
        base::Status errors[2] = {events[0].disconnect_error, events[1].disconnect_error};
        log_.Info("Acquiring write lock on status details (monitorConnection refresh event)",
                  {{"connectionID", id}});
        RefreshEntry(entry, refresh, refresh, errors);
        log_.Info("Releasing write lock on status details (monitorConnection refresh event)",
                  {{"connectionID", id}});
        changed = true;
      } else if (Clock::now() >= next_timer) {
        const bool refresh[2] = {true, true};
        // A timer refresh brings no news of why a connection was lost, so it leaves the stored
        // errors alone.
        const bool set_error[2] = {false, false};
        const base::Status errors[2];
        log_.Debug("Acquiring write lock on status details (monitorConnection timer - work)",
                   {{"connectionID", id}});
        RefreshEntry(entry, refresh, set_error, errors);
        log_.Debug("Releasing write lock on status details (monitorConnection timer - work)",
                   {{"connectionID", id}});
        changed = true;
        next_timer = Clock::now() + kRefreshInterval;
      }
      for (auto side : {MonitorQueue::kWork, MonitorQueue::kSys}) {
        if (!reopen_at[side] || Clock::now() < *reopen_at[side]) continue;
        if (ReopenSide(entry, side, queue)) {
          reopen_at[side].reset();
          changed = true;
        } else {
          // The wait counts from the end of the failed attempt, so slow attempts still leave a
          // pause between them.
          reopen_at[side] = Clock::now() + kReopenWait;
        }
      }
      // One notice covers everything that changed in this pass, sent with no entry lock held.
      if (changed) NotifyConnectionStateListeners(id);
    }
  } catch (const std::exception& e) {
    log_.Error("Recovered from panic in monitorConnection", {{"panic", e.what()}, {"connectionID", id}});
  }
}

}  // namespace zorv::connection
