// The store's status and its objects' records; put.cc and get.cc move the
// bytes.
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/base64.h"
#include "base/json_members.h"
#include "base/rfc3339.h"
#include "connection/jsm.h"
#include "natsutil/owners.h"
#include "objectstore/client.h"
#include "objectstore/names.h"
#include "objectstore/nats_messages.h"

namespace zorv::objectstore {
namespace {

// The record of a stored message {"data": base64, "time": RFC 3339}.
base::Result<ObjectInfo> RecordOfStoredMessage(const nlohmann::json& message) {
  auto data = base::Base64Decode(base::StringMember(message, "data"));
  if (!data) return base::Error("object record is not base64", base::ErrorKind::kDataLoss);
  auto info = DecodeMetaRecord(*data);
  if (!info.ok()) return info.error();
  if (auto time = base::ParseRfc3339(base::StringMember(message, "time")); time.ok()) info->mtime = *time;
  return info;
}

}  // namespace

base::Result<StoreStatus> ObjectStore::Status() const {
  auto info = shared_->jsm.Request("STREAM.INFO." + StreamName(bucket_));
  if (!info.ok()) return StoreError(info.error(), bucket_);
  return StatusFromStreamInfo(*info);
}

base::Status ObjectStore::Seal() const {
  auto status = Status();
  if (!status.ok()) return status.error();
  nlohmann::json config = status->stream_info.at("config");
  config["sealed"] = true;
  auto updated = shared_->jsm.Change("STREAM.UPDATE." + StreamName(bucket_), config);
  return updated.ok() ? base::Ok() : base::Status(updated.error());
}

base::Result<ObjectInfo> ObjectStore::Info(const std::string& name, bool include_deleted) const {
  if (base::Status invalid = ValidateObjectName(bucket_, name); !invalid.ok()) return invalid.error();
  auto reply = shared_->jsm.Request("STREAM.MSG.GET." + StreamName(bucket_),
                                    nlohmann::json{{"last_by_subj", MetaSubject(bucket_, name)}});
  if (!reply.ok()) {
    if (connection::JetStreamErrorCode(reply.error()) == connection::kJsErrNoMessageFound) {
      return ObjectNotFoundError(name);
    }
    return StoreError(reply.error(), bucket_);
  }
  auto message = reply->find("message");
  if (message == reply->end() || !message->is_object()) return base::Error("invalid message reply");
  auto info = RecordOfStoredMessage(*message);
  if (!info.ok()) return base::Error::Wrap("object " + base::Quote(name), info.error());
  if (info->deleted && !include_deleted) return ObjectNotFoundError(name);
  return info;
}

base::Status ObjectStore::Delete(const std::string& name) const {
  auto info = Info(name);
  if (!info.ok()) return info.error();
  ObjectInfo tombstone = *info;
  tombstone.deleted = true;
  tombstone.size = 0;
  tombstone.chunks = 0;
  tombstone.digest.clear();
  tombstone.mtime = std::chrono::system_clock::now();
  if (base::Status status = PublishAndWait(shared_->jsm.connection(), MetaSubject(bucket_, name),
                                           EncodeMetaRecord(tombstone), {{"Nats-Rollup", "sub"}},
                                           shared_->options.timeout);
      !status.ok()) {
    return base::Error::Wrap("cannot mark object " + base::Quote(name) + " deleted", status.error());
  }
  return PurgeSubject(ChunkSubject(bucket_, info->nuid));
}

base::Status ObjectStore::PurgeSubject(const std::string& subject) const {
  auto purged = shared_->jsm.Change("STREAM.PURGE." + StreamName(bucket_), nlohmann::json{{"filter", subject}});
  return purged.ok() ? base::Ok() : base::Status(purged.error());
}

base::Result<std::map<std::string, uint64_t>> ObjectStore::SubjectCounts(const std::string& filter) const {
  auto info = shared_->jsm.Request("STREAM.INFO." + StreamName(bucket_), nlohmann::json{{"subjects_filter", filter}});
  if (!info.ok()) return StoreError(info.error(), bucket_);
  std::map<std::string, uint64_t> counts;
  auto state = info->find("state");
  if (state == info->end() || !state->is_object()) return counts;
  auto subjects = state->find("subjects");
  if (subjects == state->end() || !subjects->is_object()) return counts;
  for (const auto& [subject, count] : subjects->items()) {
    if (count.is_number_unsigned()) counts[subject] = count.get<uint64_t>();
  }
  return counts;
}

base::Result<std::vector<ObjectInfo>> ObjectStore::List(bool include_deleted, const base::ContextPtr& context) const {
  // Ask first whether any record exists: an ordered consumer over an empty
  // subject would only wait for its time-out.
  auto records = SubjectCounts(AllMetaSubject(bucket_));
  if (!records.ok()) return records.error();
  if (records->empty()) return std::vector<ObjectInfo>{};

  auto sub = SubscribeOrdered(shared_->js, StreamName(bucket_), AllMetaSubject(bucket_), js_DeliverLastPerSubject);
  if (!sub.ok()) return base::Error::Wrap("cannot list objects", sub.error());

  std::vector<ObjectInfo> objects;
  while (true) {
    auto msg = (*sub)->Next(shared_->options.timeout, context);
    if (!msg.ok()) return base::Error::Wrap("cannot list objects", msg.error());
    jsMsgMetaData* raw_meta = nullptr;
    if (natsStatus s = natsMsg_GetMetaData(&raw_meta, msg->get()); s != NATS_OK) {
      return base::Error::Wrap("cannot list objects", natsutil::NatsError(s));
    }
    natsutil::MetaDataPtr meta(raw_meta);
    auto object = DecodeMetaRecord(MsgData(msg->get()));
    if (object.ok()) {
      object->mtime = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(meta->Timestamp)));
      if (include_deleted || !object->deleted) objects.push_back(std::move(*object));
    }
    if (meta->NumPending == 0) break;
  }
  return objects;
}

}  // namespace zorv::objectstore
