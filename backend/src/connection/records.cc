/*
 * Puts validation, clean-up and live state between callers and the connection storage. A read
 * takes the record from storage and, where validity is wanted, judges it against the context files
 * and the contexts that a live connection is using. A write is validated first, then stripped of
 * unused fields, then stored. Deletion first starts a disconnect on a thread of its own, then
 * removes the record, and tells the manager's callbacks only once that has succeeded. The manager
 * is a plain pointer set after construction, and it has to outlive the disconnect threads, which
 * call it.
 */
#include "connection/records.h"

#include <chrono>
#include <utility>

#include "base/ascii.h"
#include "base/uuid.h"
#include "connection/validity.h"

namespace zorv::connection {
namespace {

// The secrets an update leaves empty keep the stored ones (the storage
// keeps them as they are stored): they count as given while it is checked.
void CountStoredSecrets(ConnectionDetails& side, const ConnectionDetails& stored) {
  if (side.context_connection || !stored.stored_secrets) return;
  const ConnectionDetails::StoredSecrets& kept = *stored.stored_secrets;
  if (!side.username_password && side.authentication_type == kAuthUsernamePassword && stored.username_password) {
    // An empty pair stands in for the one left out, so that the stored user name and password can
    // count below.
    side.username_password.emplace();
  }
  const bool has_pair = side.username_password.has_value();
  // The stored user name and password count only if the side has a pair; a stored token or nkey
  // counts by itself.
  side.stored_secrets = ConnectionDetails::StoredSecrets{HasPassword(side) || (has_pair && kept.password),
                                                         HasToken(side) || kept.token, HasNkey(side) || kept.nkey,
                                                         has_pair && kept.username};
}

// A context name that is not blank wins over a file path: with "prod" and "/x.json" the path is
// cleared, while with "  " the name is cleared and the path stays.
void CleanDetails(ConnectionDetails& d) {
  if (d.context_connection) {
    if (!base::TrimSpace(d.context_name).empty()) {
      d.context_file_path.clear();
    } else {
      d.context_name.clear();
    }
  }
  const std::string& type = d.authentication_type;
  if (!UsesCredential(type, kAuthUsernamePassword)) d.username_password.reset();
  if (!UsesCredential(type, kAuthToken)) d.token.clear();
  if (!UsesCredential(type, kAuthNkey)) d.nkey.clear();
  if (!UsesCredential(type, kAuthCredsFile)) d.creds_file_path.clear();
}

}  // namespace

void CleanConnAttributes(Connection& connection) {
  CleanDetails(connection.work_connection);
  if (connection.sys_connection) CleanDetails(*connection.sys_connection);
}

ConnectionRecords::ConnectionRecords(platform::Env& env, std::shared_ptr<ConnectionStorage> storage,
                                     std::shared_ptr<const ContextReader> contexts, logging::Logger log)
    : env_(env), storage_(std::move(storage)), contexts_(std::move(contexts)), log_(std::move(log)) {}

ConnectionRecords::~ConnectionRecords() { WaitForDisconnects(); }

// The tasks are swapped out under the lock and joined without it, so a slow disconnect does not
// block a deletion that needs the list. A second call finds the list empty and returns.
void ConnectionRecords::WaitForDisconnects() {
  std::vector<DisconnectTask> tasks;
  {
    base::MutexLock lock(disconnects_mu_);
    tasks.swap(disconnects_);
  }
  for (auto& task : tasks) task.thread.join();
}

void ConnectionRecords::SetManager(ConnectionManagerControl* manager) { manager_.store(manager); }

// Gives empty contexts when there is no manager, no entry or no active connection; the judgement
// then rests on the record and the context files.
LiveContexts ConnectionRecords::LiveContextsOf(const std::string& id) const {
  LiveContexts live;
  ConnectionManagerControl* manager = manager_.load();
  if (!manager) return live;
  ConnectionStatusDetailsPtr entry = manager->StatusEntry(id);
  if (!entry) return live;
  base::ReaderMutexLock lock(entry->mu);
  if (!entry->active_connection) return live;
  if (entry->active_connection->work) live.work = entry->active_connection->work->context;
  if (entry->active_connection->sys) live.sys = entry->active_connection->sys->context;
  return live;
}

base::Result<Connection> ConnectionRecords::GetConnection(std::string_view id) {
  auto record = storage_->GetConnection(id, ReadMode::kStrict);
  if (!record.ok()) return record.error();
  JudgeConnection(*record, *contexts_, LiveContextsOf(record->id));
  return record;
}

base::Result<Connection> ConnectionRecords::GetConnectionWithoutStatus(std::string_view id) {
  // Its readers want the settings: the secrets stay sealed, so that a live
  // connection's pages keep working when the key file goes.
  return storage_->GetConnection(id, ReadMode::kSealed);
}

base::Result<std::shared_ptr<const NatsContext>> ConnectionRecords::LoadContextFile(
    const std::string& path) {
  return contexts_->LoadFile(path);
}

base::Result<Connection> ConnectionRecords::GetConnectionForView(std::string_view id) {
  auto record = storage_->GetConnection(id, ReadMode::kSealed);
  if (!record.ok()) return record.error();
  JudgeConnection(*record, *contexts_, LiveContextsOf(record->id));
  return record;
}

base::Result<std::shared_ptr<const ConnectionList>> ConnectionRecords::ListConnections() {
  return storage_->ListConnections();
}

ConnectionJudgement ConnectionRecords::JudgeListed(const Connection& record) const {
  // Only a context side takes its live context; a URL record is judged
  // without asking the manager.
  const bool has_context_side = record.work_connection.context_connection ||
                                (record.sys_connection && record.sys_connection->context_connection);
  return Judge(record, *contexts_, has_context_side ? LiveContextsOf(record.id) : LiveContexts{});
}

base::Status ConnectionRecords::CreateConnection(Connection& connection) {
  if (base::Status status = ValidateConnection(connection, *contexts_); !status.ok()) return status;
  // Set in the caller's object, which is how the caller learns the new ID.
  connection.id = base::NewUuidV4();
  connection.created_at = std::chrono::system_clock::now();
  CleanConnAttributes(connection);
  if (base::Status status = storage_->CreateConnection(connection); !status.ok()) {
    return base::Error::Wrap("cannot create connection", status.error());
  }
  return base::Ok();
}

base::Status ConnectionRecords::UpdateConnection(Connection& connection) {
  auto stored = storage_->GetConnection(connection.id, ReadMode::kSealed);
  if (!stored.ok()) return base::Error::Wrap("cannot update connection", stored.error());
  // The marks for stored secrets go on a copy used only for validation. What is cleaned and stored
  // is the caller's own record, where an empty secret stays empty and so tells the storage to keep
  // the old one.
  Connection checked = connection;
  CountStoredSecrets(checked.work_connection, stored->work_connection);
  // A system side that is new in this update has no stored secrets to count, so it must bring its
  // own.
  if (checked.sys_connection && stored->sys_connection) {
    CountStoredSecrets(*checked.sys_connection, *stored->sys_connection);
  }
  if (base::Status status = ValidateConnection(checked, *contexts_); !status.ok()) return status;
  CleanConnAttributes(connection);
  if (base::Status status = storage_->UpdateConnection(connection); !status.ok()) {
    return base::Error::Wrap("cannot update connection", status.error());
  }
  return base::Ok();
}

// Returns without waiting for the disconnect when a thread can be started. A connection that is
// not live needs no thread.
void ConnectionRecords::StartDisconnect(const std::string& id) {
  ConnectionManagerControl* manager = manager_.load();
  if (!manager) return;
  ConnectionStatusDetailsPtr entry = manager->StatusEntry(id);
  if (!entry) return;
  {
    base::ReaderMutexLock lock(entry->mu);
    if (!entry->active_connection) return;
  }
  {
    base::MutexLock lock(disconnects_mu_);
    // Reap the tasks that have ended.
    std::erase_if(disconnects_, [](DisconnectTask& task) {
      if (!task.done->load()) return false;
      task.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Captures the ID by value, since the caller's string may be gone before the thread ends.
    auto thread = env_.StartThread([manager, id, done] {
      manager->Disconnect(id).IgnoreError();  // the record is gone
      done->store(true);
    });
    if (thread.ok()) {
      disconnects_.push_back(DisconnectTask{std::move(thread).value(), done});
      return;
    }
  }
  // No thread for it: the deletion waits for the disconnect instead.
  manager->Disconnect(id).IgnoreError();
}

void ConnectionRecords::DeleteAlongWithConnections(ConnectionDataDeletion deletion) {
  base::MutexLock lock(along_mu_);
  along_.push_back(std::move(deletion));
}

base::Status ConnectionRecords::DeleteConnection(const std::string& id) {
  StartDisconnect(id);
  std::vector<ConnectionDataDeletion> along;
  {
    base::MutexLock lock(along_mu_);
    // Copied so that along_mu_ is not held while the storage runs the deletions.
    along = along_;
  }
  if (base::Status status = storage_->DeleteConnection(id, along); !status.ok()) {
    return base::Error::Wrap("cannot delete connection", status.error());
  }
  ConnectionManagerControl* manager = manager_.load();
  // Reached only after the record is gone; a failed deletion runs no callbacks, though the
  // disconnect has been started by then.
  if (manager) {
    for (const auto& callback : manager->DeletionCallbacks()) callback(id);
  }
  return base::Ok();
}

// Each record is deleted by itself, so a failure part of the way leaves the earlier ones deleted
// and the rest in place.
base::Status ConnectionRecords::DeleteAllConnections() {
  auto records = storage_->ListConnections();
  if (!records.ok()) return records.error();
  // The list is kept: the deletions below make new ones beside it.
  const ConnectionList& list = **records;
  for (size_t i = 0; i < list.size(); ++i) {
    base::Status status = DeleteConnection(list[i].id);
    // A record a request beside this one deleted first is as deleted.
    if (!status.ok() && !status.error().Is(base::ErrorKind::kNotFound)) return status;
  }
  return base::Ok();
}

}  // namespace zorv::connection
