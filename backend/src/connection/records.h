// The stored connections as the rest of the package sees them: reading
// with validity, NATS CLI contexts, and administration (create, update,
// delete). The connection manager reads records through ConnectionSource;
// the routes use the rest.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "connection/active_connection_manager.h"
#include "connection/connection.h"
#include "connection/contexts.h"
#include "connection/source.h"
#include "connection/storage.h"
#include "connection/validity.h"
#include "logging/logger.h"
#include "platform/env.h"

namespace zorv::connection {

class ConnectionRecords : public ConnectionSource {
 public:
  // env starts the disconnects that deletions start.
  ConnectionRecords(platform::Env& env, std::shared_ptr<ConnectionStorage> storage,
                    std::shared_ptr<const ContextReader> contexts, logging::Logger log);
  // Waits for the disconnects that deletions started.
  ~ConnectionRecords() override;

  // Waits for the disconnects that deletions started (at shutdown).
  void WaitForDisconnects();

  // The manager is made after the records (it reads through them); until it
  // is set, no connection counts as live and deletion disconnects nothing.
  void SetManager(ConnectionManagerControl* manager);

  // ConnectionSource.
  base::Result<Connection> GetConnection(std::string_view id) override;
  base::Result<Connection> GetConnectionWithoutStatus(std::string_view id) override;
  base::Result<std::shared_ptr<const NatsContext>> LoadContextFile(const std::string& path) override;

  // One record with validity, in the list form (secrets stay encrypted); a
  // record whose secrets cannot be decrypted is returned as not valid, with
  // the reason.
  base::Result<Connection> GetConnectionForView(std::string_view id);
  // Every record in ID order, in the list form of the storage (secrets stay
  // encrypted; undecryptable ones carry their load error), shared and
  // without validity: JudgeListed judges one.
  base::Result<std::shared_ptr<const ConnectionList>> ListConnections();
  // The validity of a listed record as of now.
  ConnectionJudgement JudgeListed(const Connection& record) const;

  // Validates, gives the record a new ID and creation time, clears the
  // fields its choices do not use and stores it.
  base::Status CreateConnection(Connection& connection);
  // Replaces the stored record of connection.id. An empty secret keeps the
  // stored one as it is stored, and a URL given in its redacted form keeps
  // the stored URL, whatever the state of the secret key; the record is
  // validated (kept secrets counting as given), cleaned up and stored.
  base::Status UpdateConnection(Connection& connection);
  // Starts the disconnect of a live connection, deletes the record with its
  // settings bucket and the data of DeleteAlongWithConnections in one
  // transaction, then runs the deletion callbacks in registration order.
  base::Status DeleteConnection(const std::string& id);
  base::Status DeleteAllConnections();
  // What a feature keeps in the database for a connection goes in the
  // transaction that deletes the record, so that no end of the process
  // leaves it behind without its connection. `deletion` runs inside that
  // transaction and uses only the transaction it is given; its failure
  // fails the deletion, which then deletes nothing. Features register at
  // start.
  void DeleteAlongWithConnections(ConnectionDataDeletion deletion);

  const ContextReader& contexts() const { return *contexts_; }

 private:
  LiveContexts LiveContextsOf(const std::string& id) const;
  void StartDisconnect(const std::string& id);

  platform::Env& env_;
  std::shared_ptr<ConnectionStorage> storage_;
  std::shared_ptr<const ContextReader> contexts_;
  logging::Logger log_;
  std::atomic<ConnectionManagerControl*> manager_{nullptr};

  base::Mutex along_mu_;
  std::vector<ConnectionDataDeletion> along_ GUARDED_BY(along_mu_);

  struct DisconnectTask {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  base::Mutex disconnects_mu_;
  std::vector<DisconnectTask> disconnects_ GUARDED_BY(disconnects_mu_);
};

// Keeps one way of naming a context and clears the secrets that the
// authentication type of each side does not use.
void CleanConnAttributes(Connection& connection);

}  // namespace zorv::connection
