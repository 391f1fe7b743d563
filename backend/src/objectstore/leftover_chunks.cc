#include "objectstore/leftover_chunks.h"

#include <algorithm>

#include "natsutil/client_status.h"
#include "objectstore/client.h"

namespace zorv::objectstore {
namespace {

datastore::UnfinishedUpload UploadOf(const std::string& connection_id, const PutChunkSets& sets) {
  return {connection_id, sets.bucket, sets.object_name, sets.nuid, sets.replaced_nuid};
}

// The failures that mean the server was out of reach: the removal is tried
// again at the connection's next status change.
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
                                              const datastore::UnfinishedUpload& upload) {
  auto shared = std::make_shared<const ObjectStoreClient::Shared>(ObjectStoreClient::Shared{jsm, nullptr, {}});
  ObjectStore store(std::move(shared), upload.bucket);
  return store.RemoveUnusedChunks({upload.bucket, upload.object_name, upload.nuid, upload.replaced_nuid});
}

logging::Fields UploadFields(const datastore::UnfinishedUpload& upload, const base::Status& status = base::Ok()) {
  logging::Fields fields = {{"connectionID", upload.connection_id},
                            {"bucket", upload.bucket},
                            {"objectName", upload.object_name},
                            {"nuid", upload.nuid}};
  if (!status.ok()) fields.push_back(logging::Err(status.error()));
  return fields;
}

// What became of an unfinished upload's chunks, in words for the log.
std::string RemovalText(const UnusedChunkRemoval& removal) {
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

  base::Status Begin(const PutChunkSets& sets) override {
    return owner_.records_.AddUpload(UploadOf(connection_id_, sets));
  }
  void Settled(const PutChunkSets& sets, const UnusedChunkRemoval& removal, bool finished) override {
    owner_.Settle(UploadOf(connection_id_, sets), removal, finished);
  }
  void LeftBehind(const PutChunkSets& sets) override { owner_.LeaveBehind(UploadOf(connection_id_, sets)); }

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
  auto left = records.Uploads();
  if (!left.ok()) return base::Error::Wrap("cannot read the uploads left by the last run", left.error());
  for (const datastore::UnfinishedUpload& upload : *left) {
    self->log_.Info("an upload of the last run left chunks; they go once its connection is connected",
                    UploadFields(upload));
    self->AddWaiting(upload);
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
  std::vector<datastore::UnfinishedUpload> uploads;
  {
    base::MutexLock lock(mu_);
    auto it = waiting_.find(connection_id);
    if (it != waiting_.end()) uploads = it->second;
  }
  for (const datastore::UnfinishedUpload& upload : uploads) {
    if (ctx_->Done()) return;
    auto removed = RemoveUnused(jsm, upload);
    if (!removed.ok() && WorthRetrying(removed.error())) {
      log_.Debug("leftover chunks not removed yet", UploadFields(upload, removed.status()));
      continue;
    }
    if (removed.ok()) {
      log_.Info(RemovalText(*removed), UploadFields(upload));
    } else {
      log_.Warn("cannot remove the chunks an unfinished upload left; giving up",
                UploadFields(upload, removed.status()));
    }
    StrikeOff(upload);
  }
}

void LeftoverChunks::Settle(const datastore::UnfinishedUpload& upload, const UnusedChunkRemoval& removal,
                            bool finished) {
  // An upload cut short (by a failure, an abort or the backend's stop) says
  // what became of its chunks, as one a kill cut short says at the next start.
  if (!finished) log_.Info(RemovalText(removal), UploadFields(upload));
  StrikeOff(upload);
}

void LeftoverChunks::LeaveBehind(const datastore::UnfinishedUpload& upload) {
  log_.Warn("could not remove the chunks an upload left; they go once its connection is connected again",
            UploadFields(upload));
  AddWaiting(upload);
}

void LeftoverChunks::AddWaiting(const datastore::UnfinishedUpload& upload) {
  base::MutexLock lock(mu_);
  waiting_[upload.connection_id].push_back(upload);
}

void LeftoverChunks::StrikeOff(const datastore::UnfinishedUpload& upload) {
  {
    base::MutexLock lock(mu_);
    auto it = waiting_.find(upload.connection_id);
    if (it != waiting_.end()) {
      std::erase_if(it->second, [&](const auto& waiting) { return waiting.nuid == upload.nuid; });
      if (it->second.empty()) waiting_.erase(it);
    }
  }
  // A record that stays is looked at again at the next start, where the
  // object's record keeps its chunks safe.
  if (base::Status status = records_.RemoveUpload(upload.nuid); !status.ok()) {
    log_.Warn("cannot strike off an upload in flight", UploadFields(upload, status));
  }
}

bool LeftoverChunks::AnyWaiting(const std::string& connection_id) {
  base::MutexLock lock(mu_);
  return waiting_.contains(connection_id);
}

void LeftoverChunks::ForgetConnection(const std::string& connection_id) {
  std::vector<datastore::UnfinishedUpload> uploads;
  {
    base::MutexLock lock(mu_);
    auto it = waiting_.find(connection_id);
    if (it == waiting_.end()) return;
    uploads = std::move(it->second);
    waiting_.erase(it);
  }
  // Nothing reaches that server any more.
  for (const datastore::UnfinishedUpload& upload : uploads) StrikeOff(upload);
}

}  // namespace zorv::objectstore
