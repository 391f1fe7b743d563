#include "objectstore/leftover_chunks.h"

#include <algorithm>

#include "natsutil/client_status.h"
#include "objectstore/client.h"

namespace zorv::objectstore {
namespace {

datastore::UnfinishedObjectChange ChangeOf(const std::string& connection_id, const ChunkSets& sets) {
  return {sets.id, connection_id, sets.bucket, sets.object_name, sets.nuid, sets.replaced_nuid};
}

// A delete writes no chunks of its own.
bool IsDelete(const datastore::UnfinishedObjectChange& change) { return change.nuid.empty(); }

// The failures that mean the server was out of reach, or would not take the
// request (one the user may not publish goes unanswered): the removal is
// tried again at the connection's next status change.
bool WorthRetrying(const base::Error& error) {
  return error.Is(base::ErrorKind::kNotConnected) || error.Is(base::ErrorKind::kConnectionLost) ||
         error.Is(base::ErrorKind::kTimeout) || error.Is(base::ErrorKind::kUnavailable) ||
         error.Is(base::ErrorKind::kNoResponders) || error.Is(base::ErrorKind::kClosed);
}

// The work side's JetStream management while it is connected; null otherwise.
connection::JetStreamManagerPtr ConnectedJetStream(const connection::ConnectionStatusDetails& entry) {
  base::ReaderMutexLock lock(entry.mu);
  if (!entry.active_connection || !entry.active_connection->work) return nullptr;
  const connection::ActiveConnectionDetails& work = *entry.active_connection->work;
  return work.status == natsutil::kClientConnected ? work.jsm : nullptr;
}

base::Result<UnusedChunkRemoval> RemoveUnused(const connection::JetStreamManager& jsm,
                                              const datastore::UnfinishedObjectChange& change) {
  auto shared = std::make_shared<const ObjectStoreClient::Shared>(ObjectStoreClient::Shared{jsm, nullptr, {}});
  ObjectStore store(std::move(shared), change.bucket);
  return store.RemoveUnusedChunks({change.id, change.bucket, change.object_name, change.nuid, change.replaced_nuid});
}

logging::Fields ChangeFields(const datastore::UnfinishedObjectChange& change,
                             const base::Status& status = base::Ok()) {
  logging::Fields fields = {{"connectionID", change.connection_id},
                            {"bucket", change.bucket},
                            {"objectName", change.object_name},
                            {"nuid", IsDelete(change) ? change.replaced_nuid : change.nuid}};
  if (!status.ok()) fields.push_back(logging::Err(status.error()));
  return fields;
}

// What the log says of a put or delete an earlier process left.
const char* LeftByLastRunText(const datastore::UnfinishedObjectChange& change) {
  return IsDelete(change) ? "a delete of the last run left chunks; they go once its connection is connected"
                          : "an upload of the last run left chunks; they go once its connection is connected";
}

// What the log says of a put or delete that could not remove its chunks.
const char* LeftBehindText(const datastore::UnfinishedObjectChange& change) {
  return IsDelete(change) ? "could not remove the chunks of a deleted object yet; they wait for clean-up, tried "
                            "again while its connection is connected"
                          : "could not remove the chunks an upload left; they go once its connection is connected "
                            "again";
}

// What became of the chunks of a delete that did not finish, in words for
// the log.
std::string DeleteRemovalText(const UnusedChunkRemoval& removal) {
  if (removal.store_gone) return "the store of a deleted object is gone, and the object's chunks with it";
  if (removal.replaced_removed) return "removed the chunks of a deleted object";
  return "kept the chunks of an object whose deletion was not stored, as its record names them";
}

// What became of an unfinished put's or delete's chunks, in words for the
// log.
std::string RemovalText(const datastore::UnfinishedObjectChange& change, const UnusedChunkRemoval& removal) {
  if (IsDelete(change)) return DeleteRemovalText(removal);
  if (removal.store_gone) return "the store of an unfinished upload is gone, and the chunks it left with it";
  if (removal.own_removed) return "removed the chunks an unfinished upload left";
  if (removal.replaced_removed) {
    return "kept the chunks of an unfinished upload, as its object's record names them; removed those of the object "
           "it replaced";
  }
  return "kept the chunks of an unfinished upload, as its object's record names them";
}

}  // namespace

class LeftoverChunks::Journal : public ChunkJournal {
 public:
  Journal(LeftoverChunks& owner, std::string connection_id)
      : owner_(owner), connection_id_(std::move(connection_id)) {}

  base::Status Begin(const ChunkSets& sets) override {
    return owner_.records_.AddObjectChange(ChangeOf(connection_id_, sets));
  }
  void Settled(const ChunkSets& sets, const UnusedChunkRemoval& removal, bool finished) override {
    owner_.Settle(ChangeOf(connection_id_, sets), removal, finished);
  }
  void LeftBehind(const ChunkSets& sets) override { owner_.LeaveBehind(ChangeOf(connection_id_, sets)); }

 private:
  LeftoverChunks& owner_;
  const std::string connection_id_;
};

LeftoverChunks::LeftoverChunks(datastore::InFlightWork& records, const base::ContextPtr& root_ctx,
                               logging::Logger log)
    : records_(records), ctx_(base::Context::WithCancel(root_ctx)), log_(std::move(log)) {}

base::Result<std::shared_ptr<LeftoverChunks>> LeftoverChunks::Start(platform::Env& env,
                                                                   datastore::InFlightWork& records,
                                                                   connection::ConnectionManagerControl& connections,
                                                                   const base::ContextPtr& root_ctx,
                                                                   logging::Logger log) {
  std::shared_ptr<LeftoverChunks> self(new LeftoverChunks(records, root_ctx, std::move(log)));
  auto left = records.ObjectChanges();
  if (!left.ok()) return base::Error::Wrap("cannot read the uploads and deletes left by the last run", left.error());
  for (const datastore::UnfinishedObjectChange& change : *left) {
    self->log_.Info(LeftByLastRunText(change), ChangeFields(change));
    self->AddWaiting(change);
  }
  std::weak_ptr<LeftoverChunks> weak = self;
  connections.RegisterConnectionDeletionCallback([weak](const std::string& connection_id) {
    if (auto alive = weak.lock()) alive->ForgetConnection(connection_id);
  });
  auto statuses = connections.SubscribeConnectionStatus(self->ctx_);
  auto thread = env.StartThread([raw = self.get(), statuses] { raw->Run(statuses); });
  if (!thread.ok()) return base::Error::Wrap("cannot start a thread to remove leftover chunks", thread.error());
  self->thread_ = std::move(thread).value();
  return self;
}

LeftoverChunks::~LeftoverChunks() {
  ctx_->Cancel();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<ChunkJournal> LeftoverChunks::JournalFor(const std::string& connection_id) {
  return std::make_shared<Journal>(*this, connection_id);
}

void LeftoverChunks::Run(const std::shared_ptr<connection::StatusSubscription>& statuses) {
  // Every status change of a connection comes here, and while it is
  // connected a refresh at least every few seconds: a removal that failed
  // is tried again at the next one.
  while (connection::ConnectionStatusDetailsPtr entry = statuses->Next(ctx_)) {
    if (!AnyWaiting(entry->connection_id)) continue;
    if (connection::JetStreamManagerPtr jsm = ConnectedJetStream(*entry)) RemoveWaiting(entry->connection_id, *jsm);
  }
}

void LeftoverChunks::RemoveWaiting(const std::string& connection_id, const connection::JetStreamManager& jsm) {
  std::vector<datastore::UnfinishedObjectChange> changes;
  {
    base::MutexLock lock(mu_);
    auto it = waiting_.find(connection_id);
    if (it != waiting_.end()) changes = it->second;
  }
  for (const datastore::UnfinishedObjectChange& change : changes) {
    if (ctx_->Done()) return;
    auto removed = RemoveUnused(jsm, change);
    if (!removed.ok() && WorthRetrying(removed.error())) {
      log_.Debug("leftover chunks not removed yet", ChangeFields(change, removed.status()));
      continue;
    }
    if (removed.ok()) {
      log_.Info(RemovalText(change, *removed), ChangeFields(change));
    } else {
      log_.Warn(IsDelete(change) ? "cannot remove the chunks of a deleted object; giving up"
                                 : "cannot remove the chunks an unfinished upload left; giving up",
                ChangeFields(change, removed.status()));
    }
    StrikeOff(change);
  }
}

void LeftoverChunks::Settle(const datastore::UnfinishedObjectChange& change, const UnusedChunkRemoval& removal,
                            bool finished) {
  // An upload or delete cut short (by a failure, an abort or the backend's
  // stop) says what became of its chunks, as one a kill cut short says at
  // the next start.
  if (!finished) log_.Info(RemovalText(change, removal), ChangeFields(change));
  StrikeOff(change);
}

void LeftoverChunks::LeaveBehind(const datastore::UnfinishedObjectChange& change) {
  log_.Warn(LeftBehindText(change), ChangeFields(change));
  AddWaiting(change);
}

void LeftoverChunks::AddWaiting(const datastore::UnfinishedObjectChange& change) {
  base::MutexLock lock(mu_);
  waiting_[change.connection_id].push_back(change);
}

void LeftoverChunks::StrikeOff(const datastore::UnfinishedObjectChange& change) {
  {
    base::MutexLock lock(mu_);
    auto it = waiting_.find(change.connection_id);
    if (it != waiting_.end()) {
      std::erase_if(it->second, [&](const auto& waiting) { return waiting.id == change.id; });
      if (it->second.empty()) waiting_.erase(it);
    }
  }
  // A record that stays is looked at again at the next start, where the
  // object's record keeps its chunks safe.
  if (base::Status status = records_.RemoveObjectChange(change.id); !status.ok()) {
    log_.Warn(IsDelete(change) ? "cannot strike off a delete in flight" : "cannot strike off an upload in flight",
              ChangeFields(change, status));
  }
}

bool LeftoverChunks::AnyWaiting(const std::string& connection_id) {
  base::MutexLock lock(mu_);
  return waiting_.contains(connection_id);
}

void LeftoverChunks::ForgetConnection(const std::string& connection_id) {
  std::vector<datastore::UnfinishedObjectChange> changes;
  {
    base::MutexLock lock(mu_);
    auto it = waiting_.find(connection_id);
    if (it == waiting_.end()) return;
    changes = std::move(it->second);
    waiting_.erase(it);
  }
  // Nothing reaches that server any more.
  for (const datastore::UnfinishedObjectChange& change : changes) StrikeOff(change);
}

}  // namespace zorv::objectstore
