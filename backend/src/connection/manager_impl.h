// The connection manager's inside; only its own .cc files include this.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/mutex.h"
#include "base/reusable_threads.h"
#include "connection/jsm.h"
#include "connection/manager.h"
#include "natsutil/connection.h"
#include "natsutil/server_info.h"
#include "platform/thread_starter.h"

namespace zorv::connection {

// Events of one live connection's client connections, coalesced: per side
// only the latest event waits, so the client's callback thread never blocks
// however slow the monitor is.
class MonitorQueue {
 public:
  enum Side { kWork = 0, kSys = 1 };
  struct Event {
    bool pending = false;
    base::Status disconnect_error;
  };

  void Push(Side side, base::Status disconnect_error);
  // Waits until an event is pending, `until` passes or Stop(); returns the
  // pending events (cleared) and whether the queue was stopped.
  bool Wait(std::chrono::steady_clock::time_point until, Event (&out)[2]);
  void Stop();

 private:
  struct SideEvent {
    Side side;
    base::Status disconnect_error;
  };
  // At most one event per side.
  base::Channel<SideEvent> events_{2};
};

// A status subscriber's queue: pushing never blocks, and an entry already
// waiting is not queued again (the reader sees its state when it takes it).
class Subscription {
 public:
  void Push(const ConnectionStatusDetailsPtr& entry);
  void Close() { queue_.CloseAndDiscard(); }
  bool closed() const { return queue_.closed(); }
  ConnectionStatusDetailsPtr Next(const base::ContextPtr& ctx);

 private:
  // One entry per connection waits at most; a reader this many connections
  // behind misses the newest changes until it catches up.
  static constexpr size_t kMaxQueued = 4096;
  base::Channel<ConnectionStatusDetailsPtr> queue_{kMaxQueued};
};

// What the subscriber holds: when its last copy goes, the queue is closed, so
// the manager stops filling a queue nobody reads.
class SubscriptionReader : public StatusSubscription {
 public:
  explicit SubscriptionReader(std::shared_ptr<Subscription> queue) : queue_(std::move(queue)) {}
  ~SubscriptionReader() override { queue_->Close(); }
  ConnectionStatusDetailsPtr Next(const base::ContextPtr& ctx) override { return queue_->Next(ctx); }

 private:
  std::shared_ptr<Subscription> queue_;
};

// Facts of one side read from the client and the server, gathered without
// holding the entry's lock.
struct SideFacts {
  int status = 0;
  std::chrono::nanoseconds rtt{0};
  std::vector<std::string> discovered_servers;
  std::string connected_url_redacted;
  std::string server_id;
  std::optional<natsutil::ServerInfo> server_info;
};

struct JsmProbe {
  JetStreamManagerPtr jsm;      // set when made and enabled
  std::optional<bool> enabled;  // the flag to store, when known
  base::Status error;
};

// A JetStream probe that runs on a thread of its own. A connect waits for it
// only a short while: a server may leave the request unanswered (a system
// account bound by a leaf node does), and the probe then ends by its time-out.
// Whoever needs the outcome later takes it from here.
class PendingProbe {
 public:
  using Apply = std::function<void(const JsmProbe&)>;

  // Called once, by the probe's thread.
  void Finish(JsmProbe outcome);
  // The outcome, if it is there by `until`.
  std::optional<JsmProbe> WaitUntil(std::chrono::steady_clock::time_point until);
  JsmProbe Wait();
  // Runs apply with the outcome: at once when it is there, else on the
  // probe's thread when it comes.
  void WhenDone(Apply apply);

 private:
  base::Mutex mu_;
  base::CondVar done_;  // signalled when the outcome is there
  std::optional<JsmProbe> outcome_ GUARDED_BY(mu_);
  Apply apply_ GUARDED_BY(mu_);
};

class ConnectionManagerImpl : public ConnectionManagerControl,
                              public std::enable_shared_from_this<ConnectionManagerImpl> {
 public:
  explicit ConnectionManagerImpl(ConnectionManagerOptions options);
  ~ConnectionManagerImpl() override;

  // ActiveConnectionManager
  base::Status Disconnect(const std::string& id) override;
  base::Result<Connection> GetConnectionWithoutStatus(const std::string& id) override;
  base::Result<JetStreamManagerPtr> GetJSMForID(const std::string& id) override;
  base::Result<natsutil::JetStreamContextPtr> GetJetStreamContextForID(const std::string& id) override;
  base::Result<natsutil::ConnectionPtr> GetSysConnectionForID(const std::string& id) override;
  base::Result<JetStreamManagerPtr> GetSysJSMForID(const std::string& id) override;
  base::Result<natsutil::ConnectionPtr> GetWorkConnectionForID(const std::string& id) override;
  void RegisterConnectionDeletionCallback(ConnectionDeletionCallback callback) override;

  // ConnectionManagerControl
  ConnectResult Connect(const std::string& id) override;
  std::shared_ptr<StatusSubscription> SubscribeConnectionStatus(const base::ContextPtr& ctx) override;
  ConnectionStatusDetailsPtr StatusEntry(const std::string& id) const override;
  std::vector<ConnectionDeletionCallback> DeletionCallbacks() const override;

  void NotifyConnectionStateListeners(const std::string& id);

 private:
  struct SideResult {
    natsutil::ConnectionPtr conn;
    NatsContextPtr context;
    base::Status error;
  };
  struct Monitor {
    std::shared_ptr<MonitorQueue> queue;
    std::thread thread;
  };

  // The steps of Connect.
  // The record could not be read: stored as the entry's result, unless a
  // live entry is there.
  ConnectResult RecordUnreadable(const std::string& id, const base::Error& error);
  // The result for an entry that is live already.
  std::optional<ConnectResult> AlreadyConnected(const std::string& id);
  // A new entry with its first connect in progress, told to the subscribers.
  ConnectionStatusDetailsPtr StoreConnectingEntry(const std::string& id);
  // Both sides at once (one after the other when no second thread can
  // start); the sys side's result is empty without one.
  std::pair<SideResult, SideResult> ConnectSides(const std::string& id, const Connection& record,
                                                 const std::shared_ptr<MonitorQueue>& queue);
  // The connected sides with their facts and, when answered in time, their
  // JetStream probes; sys is null without a sys side.
  ActiveConnection PrepareActiveConnection(const SideResult& work, const SideResult* sys);
  ConnectResult RecordFailedConnect(ConnectionStatusDetails& entry, const SideResult& work, const SideResult& sys,
                                    bool has_sys);
  ConnectResult RecordConnected(ConnectionStatusDetails& entry, ActiveConnection active);
  // A connection whose monitor could not start is not kept: it would never
  // be refreshed nor opened again. Disconnects it and records why.
  ConnectResult DropUnmonitored(const ConnectionStatusDetailsPtr& entry, const base::Error& error);
  // Applies the probes a connect stopped waiting for when they end.
  void WatchLateProbes(const ConnectionStatusDetailsPtr& entry,
                       const std::vector<std::shared_ptr<ActiveConnectionDetails>>& sides);

  SideResult ConnectSide(const std::string& id, const ConnectionDetails& side, bool sys,
                         const std::shared_ptr<MonitorQueue>& queue);
  // Sends the client events of a side's connection to the monitor's queue.
  void WatchClientEvents(natsutil::Connection& conn, const std::string& id, bool sys,
                         const std::shared_ptr<MonitorQueue>& queue);
  SideResult ConnectURL(const std::string& id, const ConnectionDetails& side, bool sys);
  SideResult ConnectContext(const std::string& id, const ConnectionDetails& side, bool sys);
  std::shared_ptr<base::Mutex> ConnectMutex(const std::string& id);
  void StoreEntry(const ConnectionStatusDetailsPtr& entry);

  // Reads the server INFO again only when the connected server changed.
  SideFacts GatherFacts(const natsutil::ConnectionPtr& conn, const std::string& known_server_id);
  static void ApplyFacts(ActiveConnectionDetails& side, const SideFacts& facts);
  JsmProbe ProbeJetStream(const natsutil::ConnectionPtr& conn, const NatsContextPtr& context,
                          std::optional<bool> enabled);
  // ProbeJetStream of an unknown flag on a thread of probe_threads_.
  std::shared_ptr<PendingProbe> StartProbe(const natsutil::ConnectionPtr& conn, const NatsContextPtr& context);
  // Stores the outcome of a probe the connect stopped waiting for, when the
  // side is still live and its flag still unknown, and tells the subscribers.
  void ApplyLateProbe(const std::weak_ptr<ConnectionStatusDetails>& entry,
                      const std::weak_ptr<ActiveConnectionDetails>& side, const JsmProbe& outcome);
  // Refreshes the present sides of a live entry; set_error[i] says whether
  // side i takes errors[i] as its DisconnectError.
  void RefreshEntry(const ConnectionStatusDetailsPtr& entry, const bool (&refresh)[2],
                    const bool (&set_error)[2], const base::Status (&errors)[2]);
  base::Result<JetStreamManagerPtr> GetJSM(const std::string& id, bool sys);
  base::Result<natsutil::ConnectionPtr> GetSideConnection(const std::string& id, bool sys);

  // A live side whose client connection closed without Disconnect is marked
  // reopening (status RECONNECTING); true when it was marked now.
  bool StartReopening(const ConnectionStatusDetailsPtr& entry, MonitorQueue::Side side);
  // One attempt to open the side's connection again with its options and
  // put it in place of the closed one. False when it should be tried again
  // (the server could not be reached); true when done, also when the
  // connection was disconnected meanwhile.
  bool ReopenSide(const ConnectionStatusDetailsPtr& entry, MonitorQueue::Side side,
                  const std::shared_ptr<MonitorQueue>& queue);

  // Fails when its thread cannot start.
  base::Status StartMonitor(const ConnectionStatusDetailsPtr& entry, std::shared_ptr<MonitorQueue> queue);
  void StopMonitor(const std::string& id);
  void RunMonitor(ConnectionStatusDetailsPtr entry, std::shared_ptr<MonitorQueue> queue);

  ConnectionManagerOptions options_;
  logging::Logger log_;

  // Lock order. A connection's connect lock (its entry of connect_mu_) comes
  // first: a connect holds it throughout and meanwhile takes entries_mu_,
  // the entry's mu, subscribers_mu_ and monitors_mu_, one at a time; none of
  // those four is held while another lock of the manager is taken.
  // connect_mu_map_mu_ is only held to find a connect lock, before it is
  // taken. The annotations cannot name a lock kept in a map or in another
  // object, so the order is written here.
  base::Mutex connect_mu_map_mu_;
  // One per connection ID: its connects run one at a time.
  std::map<std::string, std::shared_ptr<base::Mutex>> connect_mu_ GUARDED_BY(connect_mu_map_mu_);

  mutable base::Mutex entries_mu_;
  std::map<std::string, ConnectionStatusDetailsPtr> entries_ GUARDED_BY(entries_mu_);

  base::Mutex subscribers_mu_;
  std::vector<std::shared_ptr<Subscription>> subscribers_ GUARDED_BY(subscribers_mu_);

  mutable base::SharedMutex deletion_mu_;
  std::vector<ConnectionDeletionCallback> deletion_callbacks_ GUARDED_BY(deletion_mu_);

  base::Mutex monitors_mu_;
  std::map<std::string, Monitor> monitors_ GUARDED_BY(monitors_mu_);

  // Last, so that it is stopped (its probes joined) before anything they use
  // goes.
  // Started through options_.env, which is set before.
  base::ReusableThreads probe_threads_{std::chrono::seconds(10), platform::StartsThreadsWith(*options_.env)};
};

}  // namespace zorv::connection
