/*
 * Follows the changes of a bucket through a synchronous subscription on its stream. Start checks
 * the names, requires a live connection and subscribes; after that the caller repeats Next, which
 * waits for one message and converts it into an Entry. The object owns the subscription and shares
 * the JetStream context it was made on.
 */
#include "kv/key_watch.h"

#include "kv/names.h"
#include "natsutil/connection.h"
#include "natsutil/owners.h"

namespace zorv::kv {
namespace {

Operation OperationOf(natsMsg* msg) {
  const char* op = nullptr;
  // An ordinary put carries no such header, so failing to find it is the normal case and not an
  // error.
  if (natsMsgHeader_Get(msg, "KV-Operation", &op) != NATS_OK) return Operation::kPut;
  return OperationOfHeader(op);
}

}  // namespace

base::Result<std::unique_ptr<KeyWatch>> KeyWatch::Start(const natsutil::JetStreamContextPtr& js,
                                                        const std::string& bucket, const std::string& filter) {
  // The checks come before any name is built into a subject, where a stray dot or wildcard would
  // change what is matched.
  if (base::Status valid = ValidateBucketName(bucket); !valid.ok()) return valid.error();
  if (base::Status valid = ValidateKeyFilter(filter); !valid.ok()) return valid.error();
  if (base::Status fits = CheckKeyFits(bucket, filter); !fits.ok()) return fits.error();
  const std::string subject = KeySubject(bucket, filter);
  const std::string stream = StreamName(bucket);
  jsSubOptions options;
  jsSubOptions_Init(&options);
  // `options` holds only the pointer, so `stream` has to outlive the subscribe call.
  options.Stream = stream.c_str();
  options.Ordered = true;
  options.Config.DeliverPolicy = js_DeliverNew;
  if (base::Status up = js->RequireConnected(); !up.ok()) return up.error();
  natsSubscription* sub = nullptr;
  if (natsStatus s = js_SubscribeSync(&sub, js->raw(), subject.c_str(), nullptr, &options, nullptr); s != NATS_OK) {
    return natsutil::NatsError(s);
  }
  // The server's flow control bounds what waits here; a burst must not be
  // dropped as a slow consumer while the receiver catches up.
  (void)natsSubscription_SetPendingLimits(sub, -1, 64 * 1024 * 1024);
  return std::unique_ptr<KeyWatch>(new KeyWatch(js, bucket, sub));
}

KeyWatch::KeyWatch(natsutil::JetStreamContextPtr js, std::string bucket, natsSubscription* sub)
    : js_(std::move(js)), bucket_(std::move(bucket)), sub_(sub) {}

base::Status KeyWatch::Connected() const { return js_->RequireConnected(); }

base::Result<std::optional<Entry>> KeyWatch::Next(std::chrono::milliseconds timeout) {
  natsMsg* msg = nullptr;
  natsStatus s = natsSubscription_NextMsg(&msg, sub_.get(), timeout.count());
  // A quiet bucket is not a failure: the empty result tells the caller to simply wait again.
  if (s == NATS_TIMEOUT) return std::optional<Entry>();
  if (s != NATS_OK) return natsutil::NatsError(s);
  // Takes ownership at once, so that the message is freed on return. Its subject and data are
  // therefore copied into the entry.
  natsutil::MsgPtr owner(msg);
  Entry entry;
  entry.bucket = bucket_;
  const std::string subject = natsMsg_GetSubject(msg);
  const std::string prefix = "$KV." + bucket_ + ".";
  // For bucket "orders", "$KV.orders.a.b" becomes the key "a.b"; a subject without the prefix is
  // kept whole.
  entry.key = subject.rfind(prefix, 0) == 0 ? subject.substr(prefix.size()) : subject;
  const char* data = natsMsg_GetData(msg);
  // The length is passed explicitly so that zero bytes inside a value survive. Without data the
  // value stays empty.
  if (data != nullptr) entry.value.assign(data, static_cast<size_t>(natsMsg_GetDataLength(msg)));
  entry.operation = OperationOf(msg);
  jsMsgMetaData* raw_meta = nullptr;
  // If the metadata cannot be read, the entry is still returned, with revision and delta 0 and
  // `created` at the clock's epoch.
  if (natsMsg_GetMetaData(&raw_meta, msg) == NATS_OK) {
    const natsutil::MetaDataPtr meta(raw_meta);
    entry.revision = meta->Sequence.Stream;
    entry.delta = meta->NumPending;
    entry.created = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::nanoseconds(meta->Timestamp)));
  }
  return std::optional<Entry>(std::move(entry));
}

}  // namespace zorv::kv
