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
  StoredRecord last = LastRecord(name);
  if (last.info.ok() && last.info->deleted && !include_deleted) return ObjectNotFoundError(name);
  return std::move(last.info);
}

ObjectStore::StoredRecord ObjectStore::LastRecord(const std::string& name) const {
  auto reply = shared_->jsm.Request("STREAM.MSG.GET." + StreamName(bucket_),
                                    nlohmann::json{{"last_by_subj", MetaSubject(bucket_, name)}});
  if (!reply.ok()) {
    if (connection::JetStreamErrorCode(reply.error()) == connection::kJsErrNoMessageFound) {
      return {.info = ObjectNotFoundError(name)};
    }
    return {.info = StoreError(reply.error(), bucket_)};
  }
  auto message = reply->find("message");
  if (message == reply->end() || !message->is_object()) return {.info = base::Error("invalid message reply")};
  const uint64_t sequence = base::NumberMember<uint64_t>(*message, "seq");
  if (sequence == 0) return {.info = base::Error("invalid message reply: no sequence")};
  auto info = RecordOfStoredMessage(*message);
  if (!info.ok()) info = base::Error::Wrap("object " + base::Quote(name), info.error());
  return {.sequence = sequence, .info = std::move(info)};
}

base::Result<ObjectStore::StoredRecord> ObjectStore::ReplaceRecord(const std::string& name, StoredRecord last,
                                                                    const NextRecord& next) const {
  // Every record refused here is another writer's record stored: the bound
  // only keeps a writer from trying for ever against a stream of them.
  constexpr int kMaxAttempts = 32;
  for (int attempt = 1;; ++attempt) {
    auto record = next(last);
    if (!record.ok()) return record.error();
    base::Status stored = PublishAndWait(
        shared_->jsm.connection(), MetaSubject(bucket_, name), EncodeMetaRecord(*record),
        {{"Nats-Rollup", "sub"}, {"Nats-Expected-Last-Subject-Sequence", std::to_string(last.sequence)}},
        shared_->options.timeout);
    if (stored.ok()) return last;
    if (!IsRecordReplacedSince(stored.error())) return stored.error();
    if (attempt == kMaxAttempts) {
      return base::Error::Wrap("other writers kept replacing the object's record", stored.error());
    }
    last = LastRecord(name);
  }
}

base::Status ObjectStore::Delete(const std::string& name, ChunkJournal* journal) const {
  if (base::Status invalid = ValidateObjectName(bucket_, name); !invalid.ok()) return invalid;
  ChunkSets sets{.bucket = bucket_, .object_name = name};
  if (journal) {
    auto id = NewNuid(*shared_->env);
    if (!id.ok()) return base::Error::Wrap("cannot delete object " + base::Quote(name), id.error());
    sets.id = std::move(id).value();
  }
  // No object to delete (no record, a damaged one, a deleted one) is
  // answered as the lookup failed; a failed deletion says so.
  bool no_object = false;
  bool written_down = false;
  auto tombstone = [&](const StoredRecord& last) -> base::Result<ObjectInfo> {
    no_object = !last.info.ok() || last.info->deleted;
    if (!last.info.ok()) return last.info.error();
    if (last.info->deleted) return ObjectNotFoundError(name);
    // The chunks to remove are those of the object this deletion replaces,
    // written down before it goes (again when a racing put stored another).
    const bool replaced_changed = last.info->nuid != sets.replaced_nuid;
    sets.replaced_nuid = last.info->nuid;
    if (journal && (replaced_changed || !written_down)) {
      if (base::Status noted = journal->Begin(sets); !noted.ok()) return noted.error();
      written_down = true;
    }
    ObjectInfo deleted = *last.info;
    deleted.deleted = true;
    deleted.size = 0;
    deleted.chunks = 0;
    deleted.digest.clear();
    deleted.mtime = std::chrono::system_clock::now();
    return deleted;
  };
  auto replaced = ReplaceRecord(name, LastRecord(name), tombstone);
  if (!replaced.ok()) {
    if (written_down) {
      // A deletion that may yet be stored leaves the chunks to the journal,
      // as a put's record does; one refused leaves them to their object.
      if (RecordMayBeStored(replaced.error())) {
        journal->LeftBehind(sets);
      } else {
        RemoveUnusedAndSettle(sets, journal, /*finished=*/false).IgnoreError();
      }
    }
    if (no_object) return replaced.error();
    return base::Error::Wrap("cannot mark object " + base::Quote(name) + " deleted", replaced.error());
  }
  // The object is deleted. Chunks the server would not remove now (it
  // refused, or could not be reached) only cost space: the journal removes
  // them later, and the log says so.
  base::Status removed = RemoveUnusedAndSettle(sets, journal, /*finished=*/true);
  if (!removed.ok() && !journal) {
    return base::Error::Wrap("object " + base::Quote(name) + " is deleted, but its chunks remain", removed.error());
  }
  return base::Ok();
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
