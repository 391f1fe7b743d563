/*
 * Publishes to JetStream through a context made anew for each call. The bulk path sends
 * asynchronously and pauses after each full batch, and once more at the end, until no
 * acknowledgement is outstanding; the single path waits for its one acknowledgement before
 * returning. A NATS status that stops either path is returned as an error.
 */
#include "stream/message_publisher.h"

#include <nats/nats.h>

#include "natsutil/jetstream_context.h"

namespace zorv::stream {

namespace {

// Acknowledgements outstanding at once. Unbounded, a busy machine lets the
// server's answers pile up until it drops this client as a slow consumer,
// and the messages still buffered are lost.
constexpr uint64_t kPublishBatch = 2000;

base::Status AwaitAcknowledgements(jsCtx* js) {
  jsPubOptions options;
  jsPubOptions_Init(&options);
  // MaxWait is in milliseconds, so each wait gives up after one minute.
  options.MaxWait = 60000;
  natsStatus s = js_PublishAsyncComplete(js, &options);
  if (s != NATS_OK) return natsutil::NatsError(s);
  return base::Ok();
}

}  // namespace

base::Status PublishMany(const natsutil::ConnectionPtr& conn, uint64_t count,
                         const std::function<std::string(uint64_t i)>& subject_of,
                         const std::function<std::string(uint64_t i)>& data_of) {
  auto js = natsutil::JetStreamContext::New(conn);
  if (!js.ok()) return js.error();
  // Counting from 1 makes i equal to the stream sequence when the stream starts out empty.
  for (uint64_t i = 1; i <= count; ++i) {
    const std::string subject = subject_of(i);
    const std::string data = data_of(i);
    natsStatus s = js_PublishAsync((*js)->raw(), subject.c_str(), data.data(), static_cast<int>(data.size()), nullptr);
    if (s != NATS_OK) return natsutil::NatsError(s);
    if (i % kPublishBatch == 0) {
      if (base::Status acked = AwaitAcknowledgements((*js)->raw()); !acked.ok()) return acked;
    }
  }
  // Covers the last partial batch: with count 4500 the loop waits after 2000 and 4000, and this
  // call waits for the other 500.
  return AwaitAcknowledgements((*js)->raw());
}

base::Status PublishOne(const natsutil::ConnectionPtr& conn, const std::string& subject, const std::string& data,
                        const std::map<std::string, std::string>& header) {
  auto js = natsutil::JetStreamContext::New(conn);
  if (!js.ok()) return js.error();
  natsMsg* msg = nullptr;
  natsStatus s = natsMsg_Create(&msg, subject.c_str(), nullptr, data.data(), static_cast<int>(data.size()));
  if (s != NATS_OK) return natsutil::NatsError(s);
  for (const auto& [name, value] : header) natsMsgHeader_Add(msg, name.c_str(), value.c_str());
  jsPubAck* ack = nullptr;
  s = js_PublishMsg(&ack, (*js)->raw(), msg, nullptr, nullptr);
  // Both objects are released before s is looked at, so a failed publish frees them too; ack is
  // then still null, which the destroy call accepts.
  natsMsg_Destroy(msg);
  jsPubAck_Destroy(ack);
  if (s != NATS_OK) return natsutil::NatsError(s);
  return base::Ok();
}

}  // namespace zorv::stream
