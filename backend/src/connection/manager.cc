/*
 * Opens, tracks and closes the NATS connections of each record and tells subscribers when their
 * state changes. Connect takes the id's connect mutex, stores a fresh entry, connects the work and
 * system sides, and records success or failure in the entry; Disconnect empties it again. The
 * work, system and JetStream manager getters read the entry and connect on demand. State lives in
 * ConnectionStatusDetails entries shared by pointer: entries_mu_ guards the map, each entry's mu
 * its contents. Listeners are told after the entry's lock is released. MonitorQueue and
 * Subscription merge repeated events so their queues stay short.
 */
#include "connection/manager.h"

#include <algorithm>
#include <deque>

#include "base/bounded_run.h"
#include "connection/manager_impl.h"
#include "logging/logger.h"
#include "natsutil/jetstream_context.h"
#include "platform/thread_starter.h"

namespace zorv::connection {
namespace {

// Used by ConnectContext for a context without a URL; a URL side's address goes through as given.
constexpr char kDefaultURL[] = "nats://127.0.0.1:4222";
// How long a connect waits for the JetStream probes once they are sent. A
// server answers them within a round trip, or not at all.
constexpr auto kProbeWait = std::chrono::milliseconds(500);

base::Error NoActiveConnection(const std::string& id) {
  return base::Error("no active connection found for id " + id);
}

// The same after a connect made for the request failed: with the connect's
// own reason, and answered as the backend's own trouble when it could not
// carry the connect out (it could not start a thread).
base::Error NoActiveConnection(const std::string& id, const ConnectResult& failed) {
  // Looked through in this order, and the first failure gives the text. For id "a1" whose system
  // side timed out: "no active connection found for id a1: system connection: timeout".
  const std::pair<const base::Status*, const char*> errors[] = {
      {&failed.general_error, ""}, {&failed.work_connection_error, ""}, {&failed.sys_connection_error, "system connection: "}};
  for (const auto& [error, side] : errors) {
    if (error->ok()) continue;
    const base::Error& cause = error->error();
    const base::ErrorKind kind =
        cause.Is(base::ErrorKind::kUnavailable) ? base::ErrorKind::kUnavailable : base::ErrorKind::kInternal;
    return base::Error(NoActiveConnection(id).message() + ": " + side + cause.message(), kind);
  }
  return NoActiveConnection(id);
}

logging::Fields IdField(const std::string& id) { return {{"connectionID", id}}; }

}  // namespace

// --- MonitorQueue -----------------------------------------------------------

void MonitorQueue::Push(Side side, base::Status disconnect_error) {
  // Keeps at most one waiting event per side. When the system side disconnects and then closes
  // before the monitor reads, one event is left, with the closing error; Wait relies on this to
  // collect what is waiting with two receives.
  events_.TrySendMerged(SideEvent{side, std::move(disconnect_error)},
                        [](std::deque<SideEvent>& pending, SideEvent& event) {
                          for (SideEvent& waiting : pending) {
                            if (waiting.side != event.side) continue;
                            waiting.disconnect_error = std::move(event.disconnect_error);
                            return true;
                          }
                          return false;
                        });
}

bool MonitorQueue::Wait(std::chrono::steady_clock::time_point until, Event (&out)[2]) {
  for (Event& event : out) event = Event{};
  // Stored by side, so a later event of the same side replaces the earlier one.
  auto take = [&out](SideEvent event) { out[event.side] = Event{true, std::move(event.disconnect_error)}; };
  if (auto first = events_.ReceiveUntil(until)) {
    take(std::move(*first));
    // The other side's event, when one waits too.
    if (auto second = events_.TryReceive()) take(std::move(*second));
  }
  // True tells the caller that the queue was stopped; events taken in the same call are still in
  // out.
  return events_.closed();
}

void MonitorQueue::Stop() { events_.Close(); }

// --- Subscription -----------------------------------------------------------

void Subscription::Push(const ConnectionStatusDetailsPtr& entry) {
  // An entry already waiting is not queued twice: it is a pointer to shared state, so the reader
  // will find the newest state there when it gets to it.
  queue_.TrySendMerged(entry, [](std::deque<ConnectionStatusDetailsPtr>& waiting,
                                 const ConnectionStatusDetailsPtr& entry) {
    return std::find(waiting.begin(), waiting.end(), entry) != waiting.end();
  });
}

// Null means the end for the reader: the queue was closed or ctx ended. An entry received just as
// ctx ended is dropped.
ConnectionStatusDetailsPtr Subscription::Next(const base::ContextPtr& ctx) {
  std::optional<ConnectionStatusDetailsPtr> entry = ctx ? queue_.Receive(ctx) : queue_.Receive();
  // A reader whose context ended takes nothing more.
  if (ctx && ctx->Done()) return nullptr;
  return entry.value_or(nullptr);
}

// --- ConnectionManagerImpl: construction and bookkeeping --------------------

ConnectionManagerImpl::ConnectionManagerImpl(ConnectionManagerOptions options)
    : options_(std::move(options)), log_(options_.log.With("component", "ConnectionManager")) {}

ConnectionManagerImpl::~ConnectionManagerImpl() {
  // The ids are copied first because StatusEntry takes entries_mu_ itself.
  std::vector<std::string> ids;
  {
    base::MutexLock lock(entries_mu_);
    for (const auto& [id, entry] : entries_) ids.push_back(id);
  }
  for (const auto& id : ids) {
    auto entry = StatusEntry(id);
    if (!entry) continue;
    base::MutexLock lock(entry->mu);
    if (entry->ctx) entry->ctx->Cancel();
    if (entry->active_connection) {
      if (entry->active_connection->work) entry->active_connection->work->conn->Close();
      if (entry->active_connection->sys) entry->active_connection->sys->conn->Close();
      entry->active_connection.reset();
    }
  }
  for (const auto& id : ids) StopMonitor(id);
  // Probes end once their client connections are closed.
  probe_threads_.Stop();
  // Ends the subscriptions, so a reader blocked in Next returns null.
  base::MutexLock lock(subscribers_mu_);
  for (auto& sub : subscribers_) sub->Close();
}

// One mutex per id, made on first use, so that connects of the same id take turns while different
// ids go side by side. The shared pointer lets the caller wait on it after the map's lock is
// released.
std::shared_ptr<base::Mutex> ConnectionManagerImpl::ConnectMutex(const std::string& id) {
  base::MutexLock lock(connect_mu_map_mu_);
  auto& mu = connect_mu_[id];
  if (!mu) mu = std::make_shared<base::Mutex>();
  return mu;
}

// Null when nothing was stored for the id.
ConnectionStatusDetailsPtr ConnectionManagerImpl::StatusEntry(const std::string& id) const {
  base::MutexLock lock(entries_mu_);
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second;
}

void ConnectionManagerImpl::StoreEntry(const ConnectionStatusDetailsPtr& entry) {
  base::MutexLock lock(entries_mu_);
  // Takes the place of an earlier entry of the id; whoever still holds that one keeps a valid
  // object.
  entries_[entry->connection_id] = entry;
}

void ConnectionManagerImpl::RegisterConnectionDeletionCallback(ConnectionDeletionCallback callback) {
  base::MutexLock lock(deletion_mu_);
  deletion_callbacks_.push_back(std::move(callback));
}

// Gives a copy, so the callbacks can run without deletion_mu_ and may register others without
// locking twice.
std::vector<ConnectionDeletionCallback> ConnectionManagerImpl::DeletionCallbacks() const {
  base::ReaderMutexLock lock(deletion_mu_);
  return deletion_callbacks_;
}

base::Result<Connection> ConnectionManagerImpl::GetConnectionWithoutStatus(const std::string& id) {
  return options_.source->GetConnectionWithoutStatus(id);
}

// --- Status subscriptions -----------------------------------------------------

void ConnectionManagerImpl::NotifyConnectionStateListeners(const std::string& id) {
  auto entry = StatusEntry(id);
  if (!entry) return;
  std::vector<std::shared_ptr<Subscription>> subscribers;
  {
    base::MutexLock lock(subscribers_mu_);
    // Ended subscriptions, those whose reader let go included, are dropped.
    std::erase_if(subscribers_, [](const auto& sub) { return sub->closed(); });
    // Copied so that the pushes below run without subscribers_mu_.
    subscribers = subscribers_;
  }
  for (const auto& sub : subscribers) sub->Push(entry);
}

std::shared_ptr<StatusSubscription> ConnectionManagerImpl::SubscribeConnectionStatus(
    const base::ContextPtr& ctx) {
  log_.Info("ConnectionStatusDetails");
  auto sub = std::make_shared<Subscription>();
  {
    base::MutexLock lock(subscribers_mu_);
    std::erase_if(subscribers_, [](const auto& s) { return s->closed(); });
    // Listed before the entries are read: a change in between may then arrive twice, but is not
    // missed.
    subscribers_.push_back(sub);
  }
  log_.Info("sending status for all connections");
  std::vector<ConnectionStatusDetailsPtr> entries;
  {
    base::MutexLock lock(entries_mu_);
    for (const auto& [id, entry] : entries_) entries.push_back(entry);
  }
  for (const auto& entry : entries) {
    if (ctx && ctx->Done()) break;
    sub->Push(entry);
  }
  log_.Info("done sending status for all connections");
  if (ctx) {
    // Held weakly, so a long-lived context does not keep an abandoned subscription alive.
    std::weak_ptr<Subscription> weak = sub;
    logging::Logger log = log_;
    ctx->OnDone([weak, log] {
      if (auto s = weak.lock()) {
        log.Info("deleting callback");
        s->Close();
      }
    });
  }
  return std::make_shared<SubscriptionReader>(sub);
}

// --- Connect --------------------------------------------------------------------

ConnectResult ConnectionManagerImpl::Connect(const std::string& id) {
  // Read before the mutex is taken, so an unreadable record is reported without waiting for
  // another connect of the id.
  auto record = options_.source->GetConnection(id);
  if (!record.ok()) return RecordUnreadable(id, record.error());

  auto connect_mu = ConnectMutex(id);
  log_.Debug("Acquiring connect mutex", IdField(id));
  base::MutexLock connect_lock(*connect_mu);
  // Another caller may have finished connecting while this one waited; without this look its live
  // connections would be replaced by new ones.
  if (std::optional<ConnectResult> connected = AlreadyConnected(id)) return *connected;

  ConnectionStatusDetailsPtr entry = StoreConnectingEntry(id);
  // The client event handlers hold the queue weakly. After a failed connect it ends with this
  // call, and late events find no queue.
  auto queue = std::make_shared<MonitorQueue>();
  const bool has_sys = record->sys_connection.has_value();
  auto [work, sys] = ConnectSides(id, *record, queue);
  ConnectResult result;
  // Both sides or none: if work connects and the configured system side fails, the good work
  // connection is closed too.
  if (!work.error.ok() || (has_sys && !sys.error.ok())) {
    if (work.conn) work.conn->Close();
    if (sys.conn) sys.conn->Close();
    result = RecordFailedConnect(*entry, work, sys, has_sys);
    NotifyConnectionStateListeners(id);
  } else {
    ActiveConnection active = PrepareActiveConnection(work, has_sys ? &sys : nullptr);
    // Kept apart because active is moved into the entry on the next line, and WatchLateProbes
    // needs the sides after that.
    const std::vector<std::shared_ptr<ActiveConnectionDetails>> sides = {active.work, active.sys};
    result = RecordConnected(*entry, std::move(active));
    log_.Info("Connected to " + id, IdField(id));
    NotifyConnectionStateListeners(id);
    WatchLateProbes(entry, sides);
    // Comes after the listeners heard of success, so a failure here has to tell them again, which
    // DropUnmonitored does.
    if (base::Status monitored = StartMonitor(entry, queue); !monitored.ok()) {
      result = DropUnmonitored(entry, monitored.error());
    }
  }
  log_.Debug("Releasing connect mutex (deferred)", IdField(id));
  return result;
}

ConnectResult ConnectionManagerImpl::RecordUnreadable(const std::string& id, const base::Error& error) {
  log_.Error("cannot get connection", {logging::Err(error), {"connectionID", id}});
  ConnectResult result;
  result.id = id;
  result.general_error = error;
  // A live entry is kept: replacing it would lose the only way to close
  // its client connections.
  if (auto existing = StatusEntry(id)) {
    base::ReaderMutexLock lock(existing->mu);
    if (existing->active_connection) return result;
  }
  // Records the failure in a new entry that has neither a connection nor a connect in progress.
  auto entry = std::make_shared<ConnectionStatusDetails>();
  entry->connection_id = id;
  entry->ctx = base::Context::WithCancel(options_.root_ctx);
  {
    base::MutexLock lock(entry->mu);
    entry->connect_result = result;
  }
  StoreEntry(entry);
  return result;
}

// Called with the id's connect mutex held; gives nothing when a connect is needed. The result is
// made up from the entry, as RecordConnected clears the stored one.
std::optional<ConnectResult> ConnectionManagerImpl::AlreadyConnected(const std::string& id) {
  auto existing = StatusEntry(id);
  if (!existing) return std::nullopt;
  base::ReaderMutexLock lock(existing->mu);
  if (!existing->active_connection) return std::nullopt;
  log_.Info("already connected after the successful lock, returning result", IdField(id));
  ConnectResult result;
  result.id = id;
  result.success = true;
  result.work_connected = true;
  result.has_sys = result.sys_connected = existing->active_connection->sys != nullptr;
  log_.Debug("Releasing connect mutex (deferred)", IdField(id));
  return result;
}

// A new entry for each attempt, since Disconnect cancels the context of the old one and a
// cancelled context cannot be used again.
ConnectionStatusDetailsPtr ConnectionManagerImpl::StoreConnectingEntry(const std::string& id) {
  auto entry = std::make_shared<ConnectionStatusDetails>();
  entry->connection_id = id;
  entry->ctx = base::Context::WithCancel(options_.root_ctx);
  {
    base::MutexLock lock(entry->mu);
    entry->initial_connect_in_progress = true;
  }
  StoreEntry(entry);
  NotifyConnectionStateListeners(id);
  return entry;
}

std::pair<ConnectionManagerImpl::SideResult, ConnectionManagerImpl::SideResult> ConnectionManagerImpl::ConnectSides(
    const std::string& id, const Connection& record, const std::shared_ptr<MonitorQueue>& queue) {
  SideResult work, sys;
  const size_t sides = record.sys_connection ? 2 : 1;
  // Side 0 is work and side 1 is sys. Each run writes its own result, so they need no lock between
  // them.
  base::Status ran = base::RunBounded(platform::StartsThreadsWith(*options_.env), sides, sides, [&](size_t side) {
    if (side == 0) {
      work = ConnectSide(id, record.work_connection, false, queue);
    } else {
      sys = ConnectSide(id, *record.sys_connection, true, queue);
    }
  });
  // A side whose connect failed without a result fails with why.
  if (!ran.ok()) {
    for (SideResult* side : {&work, &sys}) {
      // A side that has its own error or a connection keeps it.
      if (side->error.ok() && !side->conn) side->error = ran.error();
    }
  }
  return {std::move(work), std::move(sys)};
}

ActiveConnection ConnectionManagerImpl::PrepareActiveConnection(const SideResult& work, const SideResult* sys) {
  // The facts are read before the entry's lock is taken. Both sides'
  // JetStream probes run meanwhile; one the server has not answered within
  // kProbeWait is left to finish on its own.
  const auto probes_sent = std::chrono::steady_clock::now();
  std::shared_ptr<PendingProbe> work_probe = StartProbe(work.conn, work.context);
  std::shared_ptr<PendingProbe> sys_probe = sys ? StartProbe(sys->conn, sys->context) : nullptr;
  SideFacts work_facts = GatherFacts(work.conn, "");
  SideFacts sys_facts = sys ? GatherFacts(sys->conn, "") : SideFacts{};
  // Both waits share one deadline, counted from the sending. If the facts took 200 ms, 300 ms are
  // left for the two probes together, not for each.
  std::optional<JsmProbe> work_outcome = work_probe->WaitUntil(probes_sent + kProbeWait);
  std::optional<JsmProbe> sys_outcome = sys ? sys_probe->WaitUntil(probes_sent + kProbeWait) : std::nullopt;

  auto make_side = [](const SideResult& side, const SideFacts& facts, const std::optional<JsmProbe>& outcome,
                      const std::shared_ptr<PendingProbe>& probe) {
    auto details = std::make_shared<ActiveConnectionDetails>();
    details->conn = side.conn;
    details->context = side.context;
    ApplyFacts(*details, facts);
    // An answered probe settles the side now. One still running is kept on the side, where GetJSM
    // waits for it and WatchLateProbes takes its outcome.
    if (outcome) {
      details->jsm = outcome->jsm;
      details->jetstream_enabled = outcome->enabled;
    } else {
      details->pending_probe = probe;
    }
    return details;
  };
  ActiveConnection active;
  active.work = make_side(work, work_facts, work_outcome, work_probe);
  if (sys) active.sys = make_side(*sys, sys_facts, sys_outcome, sys_probe);
  return active;
}

ConnectResult ConnectionManagerImpl::RecordFailedConnect(ConnectionStatusDetails& entry, const SideResult& work,
                                                         const SideResult& sys, bool has_sys) {
  ConnectResult result;
  result.id = entry.connection_id;
  result.has_sys = has_sys;
  // Tells how far each side got by itself. Connect has closed the good side by now, yet its
  // pointer is still set: work up and system refused gives work_connected true beside a
  // sys_connection_error.
  result.work_connected = work.conn != nullptr;
  result.work_connection_error = work.error;
  result.sys_connected = sys.conn != nullptr;
  result.sys_connection_error = sys.error;
  log_.Debug("Acquiring write lock on status details", IdField(entry.connection_id));
  base::MutexLock lock(entry.mu);
  entry.initial_connect_in_progress = false;
  entry.connect_result = result;
  log_.Debug("Releasing write lock on status details", IdField(entry.connection_id));
  return result;
}

ConnectResult ConnectionManagerImpl::RecordConnected(ConnectionStatusDetails& entry, ActiveConnection active) {
  ConnectResult result;
  result.id = entry.connection_id;
  result.has_sys = result.sys_connected = active.sys != nullptr;
  result.success = true;
  result.work_connected = true;
  log_.Debug("Acquiring write lock on status details", IdField(entry.connection_id));
  base::MutexLock lock(entry.mu);
  // Changed under one lock, so a reader does not see the connect ended and no connection yet. The
  // old result goes because active_connection now stands for success.
  entry.initial_connect_in_progress = false;
  entry.active_connection = std::move(active);
  entry.connect_result.reset();
  log_.Debug("Releasing write lock on status details", IdField(entry.connection_id));
  return result;
}

ConnectResult ConnectionManagerImpl::DropUnmonitored(const ConnectionStatusDetailsPtr& entry,
                                                     const base::Error& error) {
  const std::string& id = entry->connection_id;
  log_.Error("cannot monitor the connection; disconnecting it", {logging::Err(error), {"connectionID", id}});
  // Must come before the error is stored, since Disconnect clears connect_result. It does not take
  // the connect mutex, which Connect still holds here.
  Disconnect(id).IgnoreError();
  ConnectResult result;
  result.id = id;
  result.general_error = base::Error::Wrap("cannot monitor the connection", error);
  {
    base::MutexLock lock(entry->mu);
    entry->connect_result = result;
  }
  NotifyConnectionStateListeners(id);
  return result;
}

void ConnectionManagerImpl::WatchLateProbes(const ConnectionStatusDetailsPtr& entry,
                                            const std::vector<std::shared_ptr<ActiveConnectionDetails>>& sides) {
  for (const auto& side : sides) {
    // Passes over an absent system side and sides whose probe was answered in time.
    if (!side || !side->pending_probe) continue;
    std::weak_ptr<ConnectionStatusDetails> weak_entry = entry;
    std::weak_ptr<ActiveConnectionDetails> weak_side = side;
    // The weak pointers avoid a cycle, as the side owns the probe that holds this callback. The
    // manager is captured bare, so callbacks must be over before it goes; the destructor stops
    // probe_threads_ before its members are destroyed.
    side->pending_probe->WhenDone(
        [this, weak_entry, weak_side](const JsmProbe& outcome) { ApplyLateProbe(weak_entry, weak_side, outcome); });
  }
}

ConnectionManagerImpl::SideResult ConnectionManagerImpl::ConnectSide(
    const std::string& id, const ConnectionDetails& side, bool sys,
    const std::shared_ptr<MonitorQueue>& queue) {
  SideResult result = side.context_connection ? ConnectContext(id, side, sys) : ConnectURL(id, side, sys);
  if (result.conn) WatchClientEvents(*result.conn, id, sys, queue);
  return result;
}

void ConnectionManagerImpl::WatchClientEvents(natsutil::Connection& conn, const std::string& id, bool sys,
                                              const std::shared_ptr<MonitorQueue>& queue) {
  std::weak_ptr<MonitorQueue> weak = queue;
  auto side_index = sys ? MonitorQueue::kSys : MonitorQueue::kWork;
  logging::Logger log = log_.With({{"connectionID", id}, {"sysConn", sys}});
  std::string mode = sys ? "sys" : "work";
  conn.SetEventHandler([weak, side_index, log, mode, id](natsutil::ConnectionEvent event, const base::Status& status) {
    switch (event) {
      case natsutil::ConnectionEvent::kDisconnected:
        log.Info("connection [" + mode + "] " + id + " disconnected with error: " +
                 (!status.ok() ? status.error().message() : std::string("<nil>")));
        break;
      case natsutil::ConnectionEvent::kClosed:
        log.Info("connection [" + mode + "] " + id + " closed");
        break;
      // Not logged here, but pushed like the other events, so the monitor's queue gets it too.
      case natsutil::ConnectionEvent::kReconnected:
        break;
    }
    // A closed event carries the error the connection ended with, so that
    // it is not lost when it takes the place of the disconnect event.
    if (auto q = weak.lock()) q->Push(side_index, status);
  });
}

ConnectionManagerImpl::SideResult ConnectionManagerImpl::ConnectURL(const std::string& id,
                                                                    const ConnectionDetails& side, bool sys) {
  natsutil::ConnectOptions options;
  options.url = side.url;
  const std::string& auth = side.authentication_type;
  // The credential must match the declared type and be present. With the token type and an empty
  // token none of the branches applies, and the connect goes out with the URL alone.
  if (auth == kAuthNkey && !side.nkey.empty()) {
    options.nkey_seed = side.nkey;
  } else if (auth == kAuthToken && !side.token.empty()) {
    options.token = side.token;
  } else if (auth == kAuthCredsFile && !side.creds_file_path.empty()) {
    options.creds_file = side.creds_file_path;
  } else if (auth == kAuthUsernamePassword && side.username_password) {
    // The pair itself is enough; its username or password may be empty.
    options.has_user_password = true;
    options.user = side.username_password->username;
    options.password = side.username_password->password;
  }
  SideResult result;
  auto conn = natsutil::Connection::Connect(options);
  if (!conn.ok()) {
    log_.Error("cannot connect", {logging::Err(conn.error()), {"connectionID", id}, {"sysConn", sys}});
    result.error = conn.error();
    return result;
  }
  result.conn = *conn;
  return result;
}

ConnectionManagerImpl::SideResult ConnectionManagerImpl::ConnectContext(const std::string& id,
                                                                        const ConnectionDetails& side,
                                                                        bool sys) {
  log_.Info("connectContext", {{"connectionID", id}, {"sysConn", sys}});
  SideResult result;
  // The side must come in already judged valid and with its context loaded; the error is the
  // side's own reason when there is one.
  if (!side.valid || !side.loaded_context) {
    result.error = base::Error(side.non_valid_reason.empty() ? "context not valid" : side.non_valid_reason);
    return result;
  }
  // Loaded again by path. The connect uses this result, and takes from loaded_context the path
  // alone.
  auto loaded = options_.source->LoadContextFile(side.loaded_context->path);
  if (!loaded.ok()) {
    log_.Info("loading context failed", {logging::Err(loaded.error()), {"connectionID", id}});
    result.error = base::Error::Wrap("cannot setup context", loaded.error());
    return result;
  }
  const NatsContext& context = **loaded;
  natsutil::ConnectOptions options;
  options.url = context.url.empty() ? kDefaultURL : context.url;
  // The first credential set wins: nkey, token, creds, then user. A context with both a token and
  // a user connects with the token.
  if (!context.nkey.empty()) {
    // Here nkey is the path of a file holding the seed, while for a URL side it is the seed
    // itself.
    auto seed = platform::ReadFileToString(*options_.env, context.nkey);
    if (!seed.ok()) {
      result.error = base::Error::Wrap("invalid nkey", base::Error("cannot read " + context.nkey));
      return result;
    }
    options.nkey_seed = *seed;
  } else if (!context.token.empty()) {
    options.token = context.token;
  } else if (!context.creds.empty()) {
    options.creds_file = context.creds;
  } else if (!context.user.empty()) {
    options.has_user_password = true;
    options.user = context.user;
    options.password = context.password;
  }
  options.ca_file = context.ca;
  options.cert_file = context.cert;
  options.key_file = context.key;
  options.inbox_prefix = context.inbox_prefix;
  auto conn = natsutil::Connection::Connect(options);
  if (!conn.ok()) {
    log_.Info("connected to " + context.name, {logging::Err(conn.error()), {"connectionID", id}});
    result.error = conn.error();
    return result;
  }
  log_.Info("connected to " + context.name, {{"connectionID", id}});
  result.conn = *conn;
  // Kept for the JetStream probe and for the domain that GetJetStreamContextForID reads.
  result.context = *loaded;
  return result;
}

// --- Disconnect -------------------------------------------------------------------

base::Status ConnectionManagerImpl::Disconnect(const std::string& id) {
  auto entry = StatusEntry(id);
  bool live = false;
  if (entry) {
    log_.Debug("Acquiring read lock on status details (Disconnect)", IdField(id));
    base::ReaderMutexLock lock(entry->mu);
    live = entry->active_connection.has_value();
    if (live) {
      if (entry->ctx) entry->ctx->Cancel();
      // Callers that got a connection from a getter share it by pointer, so they find it closed
      // rather than freed.
      if (entry->active_connection->work) entry->active_connection->work->conn->Close();
      if (entry->active_connection->sys) entry->active_connection->sys->conn->Close();
    }
    log_.Debug("Releasing read lock on status details (Disconnect)", IdField(id));
  }
  // An entry without active_connection counts as disconnected, also while a connect is under way;
  // nothing is closed, cleared or announced then.
  if (!live) {
    log_.Info("Already disconnected", {{"id", id}});
    return base::Ok();
  }
  {
    log_.Debug("Acquiring write lock on status details (Disconnect)", IdField(id));
    base::MutexLock lock(entry->mu);
    // The entry itself stays in the map, emptied, so listeners and new subscribers can still be
    // shown the disconnected state.
    entry->active_connection.reset();
    entry->connect_result.reset();
    entry->initial_connect_in_progress = false;
    log_.Debug("Releasing write lock on status details (Disconnect)", IdField(id));
  }
  StopMonitor(id);
  NotifyConnectionStateListeners(id);
  if (options_.clear_cache) options_.clear_cache(id);
  log_.Info("Disconnected", {{"id", id}});
  return base::Ok();
}

// --- Getters ------------------------------------------------------------------------

base::Result<natsutil::ConnectionPtr> ConnectionManagerImpl::GetSideConnection(const std::string& id,
                                                                               bool sys) {
  // The first pass looks and, finding nothing live, connects; the second looks once more. A
  // connection that was dropped between the two ends in an error, not in another connect.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto entry = StatusEntry(id)) {
      base::ReaderMutexLock lock(entry->mu);
      if (entry->active_connection) {
        if (!sys) return entry->active_connection->work->conn;
        // A live connection without a system side is an answer in itself and does not start a
        // connect.
        if (!entry->active_connection->sys) return base::Error(std::string(kNoSysConnectionConfigured));
        return entry->active_connection->sys->conn;
      }
    }
    if (attempt > 0) break;
    if (ConnectResult connected = Connect(id); !connected.success) return NoActiveConnection(id, connected);
  }
  return NoActiveConnection(id);
}

base::Result<natsutil::ConnectionPtr> ConnectionManagerImpl::GetWorkConnectionForID(const std::string& id) {
  return GetSideConnection(id, false);
}

base::Result<natsutil::ConnectionPtr> ConnectionManagerImpl::GetSysConnectionForID(const std::string& id) {
  return GetSideConnection(id, true);
}

base::Result<JetStreamManagerPtr> ConnectionManagerImpl::GetJSM(const std::string& id, bool sys) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto entry = StatusEntry(id);
    std::shared_ptr<ActiveConnectionDetails> side;
    natsutil::ConnectionPtr conn;
    NatsContextPtr context;
    std::optional<bool> enabled;
    std::shared_ptr<PendingProbe> pending;
    // What the probe needs is copied out and the lock let go, since a probe waits for the server.
    if (entry) {
      base::ReaderMutexLock lock(entry->mu);
      if (entry->active_connection) {
        side = sys ? entry->active_connection->sys : entry->active_connection->work;
        if (!side) return base::Error(std::string(kNoSysConnectionConfigured));
        if (side->jsm) return side->jsm;
        conn = side->conn;
        context = side->context;
        enabled = side->jetstream_enabled;
        pending = side->pending_probe;
      }
    }
    if (side) {
      // Known from an earlier probe, so the server is not asked again.
      if (enabled && !*enabled) return base::Error(std::string(kJetStreamNotEnabled));
      // The connect's probe still runs: its outcome, rather than a second probe.
      JsmProbe probe = pending && !enabled ? pending->Wait() : ProbeJetStream(conn, context, enabled);
      base::MutexLock lock(entry->mu);
      if (!entry->active_connection) continue;  // disconnected meanwhile: connect again
      if (side->conn != conn) continue;         // its client connection was replaced: look again
      // Kept even when the probe brought an error, so a server known to lack JetStream is answered
      // for at once next time.
      if (probe.enabled) side->jetstream_enabled = probe.enabled;
      // Another caller may have stored a manager while this one probed; taking that one keeps a
      // single manager per side.
      if (side->jsm) return side->jsm;
      if (!probe.error.ok()) return probe.error.error();
      side->jsm = probe.jsm;
      return side->jsm;
    }
    if (attempt > 0) break;
    if (ConnectResult connected = Connect(id); !connected.success) return NoActiveConnection(id, connected);
  }
  return NoActiveConnection(id);
}

base::Result<JetStreamManagerPtr> ConnectionManagerImpl::GetJSMForID(const std::string& id) {
  return GetJSM(id, false);
}

base::Result<JetStreamManagerPtr> ConnectionManagerImpl::GetSysJSMForID(const std::string& id) {
  return GetJSM(id, true);
}

base::Result<natsutil::JetStreamContextPtr> ConnectionManagerImpl::GetJetStreamContextForID(
    const std::string& id) {
  auto entry = StatusEntry(id);
  // Does not connect on demand as the other getters do: an id without a live connection is an
  // error.
  if (!entry) return NoActiveConnection(id);
  base::ReaderMutexLock lock(entry->mu);
  if (!entry->active_connection) return NoActiveConnection(id);
  const auto& work = entry->active_connection->work;
  // Empty for a URL side, which has no context to name a domain.
  std::string domain = work->context ? work->context->jetstream_domain : "";
  return natsutil::JetStreamContext::New(work->conn, domain);
}

std::shared_ptr<ConnectionManagerControl> NewConnectionManager(ConnectionManagerOptions options) {
  return std::make_shared<ConnectionManagerImpl>(std::move(options));
}

}  // namespace zorv::connection
