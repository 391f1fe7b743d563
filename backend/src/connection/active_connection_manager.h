// The connection manager as the rest of the backend sees it: the getters
// every feature reaches NATS through, connect and disconnect, the live status
// of each connection and its subscriptions.
//
// Live state per connection ID is a ConnectionStatusDetails entry. An entry is
// made by the first connect attempt and replaced by each later attempt; it
// stays in the manager for the life of the process. Holders of an older entry
// keep reading that older object.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "connection/connection.h"
#include "natsutil/client_status.h"

namespace zorv::natsutil {
class Connection;        // natsutil/connection.h: shared handle of one client connection
class JetStreamContext;  // natsutil/jetstream_context.h: nats.c JetStream context
using ConnectionPtr = std::shared_ptr<Connection>;
using JetStreamContextPtr = std::shared_ptr<JetStreamContext>;
}  // namespace zorv::natsutil

namespace zorv::connection {

class JetStreamManager;  // connection/jsm.h: JetStream management over $JS.API
using JetStreamManagerPtr = std::shared_ptr<JetStreamManager>;
class PendingProbe;  // connection/manager_impl.h: a JetStream probe still waiting for its answer
using NatsContextPtr = std::shared_ptr<const NatsContext>;

// "DISCONNECTED", "CONNECTED", ... or "unknown status".
std::string ConnectionStatusName(int status);

// The outcome of one Connect call.
struct ConnectResult {
  std::string id;
  bool success = false;
  base::Status general_error;  // the stored record could not be read
  bool work_connected = false;
  base::Status work_connection_error;
  bool has_sys = false;
  bool sys_connected = false;
  base::Status sys_connection_error;
};

// One live side (work or sys) of a connection. Guarded by the entry's mu
// (which the analysis cannot name from here: the side does not know its
// entry).
struct ActiveConnectionDetails {
  natsutil::ConnectionPtr conn;  // never null while the side is live
  JetStreamManagerPtr jsm;       // made on first need
  NatsContextPtr context;        // null for a side connected by URL
  int status = natsutil::kClientDisconnected;  // natsutil::ClientStatus
  base::Status disconnect_error;
  std::chrono::nanoseconds rtt{0};
  std::vector<std::string> discovered_servers;
  std::string connected_url_redacted;
  std::string connected_cluster_name;
  std::string connected_server_name;
  std::string connected_server_id;
  std::string connected_server_version;
  std::optional<bool> jetstream_enabled;  // unknown until probed
  // The connect's probe, while the server has not answered it: its outcome
  // fills jsm and jetstream_enabled when it comes.
  std::shared_ptr<PendingProbe> pending_probe;
  // The client connection closed without Disconnect (the server ended it)
  // and the manager is opening a new one with the same options; meanwhile
  // status reads RECONNECTING and disconnect_error says why it closed.
  bool reopening = false;
};

struct ActiveConnection {
  std::shared_ptr<ActiveConnectionDetails> work;
  std::shared_ptr<ActiveConnectionDetails> sys;  // null without a sys side
};

// The live state of one connection ID.
struct ConnectionStatusDetails {
  // Set before the entry is stored, then only read.
  std::string connection_id;
  base::ContextPtr ctx;  // life of the monitor; cancelled by Disconnect

  // Guards the members below and the sides they reach.
  mutable base::SharedMutex mu;
  bool initial_connect_in_progress GUARDED_BY(mu) = false;
  std::optional<ActiveConnection> active_connection GUARDED_BY(mu);  // present while live
  std::optional<ConnectResult> connect_result GUARDED_BY(mu);        // last failed attempt
};
using ConnectionStatusDetailsPtr = std::shared_ptr<ConnectionStatusDetails>;

// JSON views. ConnectionStatusDetailsToDTO takes the entry's read lock.
nlohmann::ordered_json ConnectResultToDTO(const ConnectResult& result);
nlohmann::ordered_json ActiveConnectionDetailsToDTO(const ActiveConnectionDetails& side);
nlohmann::ordered_json ConnectionStatusDetailsToDTO(const ConnectionStatusDetails& entry);

// One status subscriber's queue of entries. The queue carries the entries
// themselves: convert an entry when you take it to see its current state.
// Pushing never blocks; an entry already waiting in the queue is not queued
// twice.
class StatusSubscription {
 public:
  virtual ~StatusSubscription() = default;
  // Waits for the next entry. Null when the subscription has ended (its
  // context ended) or `ctx` ended.
  virtual ConnectionStatusDetailsPtr Next(const base::ContextPtr& ctx) = 0;
};

using ConnectionDeletionCallback = std::function<void(const std::string& connection_id)>;

// What features hold. Getters marked "connects" connect a connection that is
// not live, look again once, and otherwise fail with
// "no active connection found for id <id>".
//
// Handles returned stay usable until their last holder lets go, even when the
// connection is disconnected meanwhile (calls on them then fail with the
// client's "connection closed" error). A live connection's client
// connection that closes without Disconnect is replaced by a new one made
// with the same options; handles taken before keep the closed one, getters
// hand out the new one.
class ActiveConnectionManager {
 public:
  virtual ~ActiveConnectionManager() = default;

  // Closes both sides and clears the connection's cache. Always succeeds.
  virtual base::Status Disconnect(const std::string& id) = 0;
  // The stored record in the list form (secrets sealed): no validity, no
  // context loaded.
  virtual base::Result<Connection> GetConnectionWithoutStatus(const std::string& id) = 0;
  // Work side JetStream management (connects). Fails with
  // "JetStream not enabled on server" for an account without JetStream.
  virtual base::Result<JetStreamManagerPtr> GetJSMForID(const std::string& id) = 0;
  // A new nats.c JetStream context over the live work side; never connects.
  virtual base::Result<natsutil::JetStreamContextPtr> GetJetStreamContextForID(const std::string& id) = 0;
  // Sys side (connects); "no sys connection configured" without one.
  virtual base::Result<natsutil::ConnectionPtr> GetSysConnectionForID(const std::string& id) = 0;
  virtual base::Result<JetStreamManagerPtr> GetSysJSMForID(const std::string& id) = 0;
  // Work side (connects).
  virtual base::Result<natsutil::ConnectionPtr> GetWorkConnectionForID(const std::string& id) = 0;
  virtual void RegisterConnectionDeletionCallback(ConnectionDeletionCallback callback) = 0;
};

// What the connection routes and the administration use on top of that.
class ConnectionManagerControl : public ActiveConnectionManager {
 public:
  // Connects both sides, all or nothing; connects of one ID are serialised.
  virtual ConnectResult Connect(const std::string& id) = 0;
  // A new subscriber first gets every entry tried since start, then each
  // entry on every change. The subscription ends when `ctx` ends.
  virtual std::shared_ptr<StatusSubscription> SubscribeConnectionStatus(const base::ContextPtr& ctx) = 0;
  // The current entry of an ID, or null when it was never tried.
  virtual ConnectionStatusDetailsPtr StatusEntry(const std::string& id) const = 0;
  // A copy of the deletion callbacks in registration order.
  virtual std::vector<ConnectionDeletionCallback> DeletionCallbacks() const = 0;
};

}  // namespace zorv::connection
