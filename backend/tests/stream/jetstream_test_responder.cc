/*
 * Plays the JetStream API on a real server with two connections: one subscribes the given handler
 * to the prefix, the other carries the requests of the management handle. Start returns the first
 * error it meets, and what was set up until then is released with the unfinished responder.
 */
#include "stream/jetstream_test_responder.h"

#include "support/connected_services.h"

namespace zorv::stream {

base::Result<std::unique_ptr<JetStreamTestResponder>> JetStreamTestResponder::Start(const std::string& url,
                                                                                    const std::string& prefix,
                                                                                    natsMsgHandler answer,
                                                                                    void* closure) {
  std::unique_ptr<JetStreamTestResponder> responder(new JetStreamTestResponder());
  const natsutil::ConnectOptions options = testsupport::UserConnectOptions(url, "app", "app-secret");
  auto conn = natsutil::Connection::Connect(options);
  if (!conn.ok()) return conn.error();
  responder->conn_ = *conn;
  natsSubscription* sub = nullptr;
  if (natsStatus s = natsConnection_Subscribe(&sub, responder->conn_->raw(), (prefix + ".>").c_str(), answer, closure);
      s != NATS_OK) {
    return natsutil::NatsError(s);
  }
  responder->sub_.reset(sub);
  // The flush waits for the server's reply, so the subscription is in place before the other
  // connection can send a request that would otherwise find no responder.
  if (natsStatus s = natsConnection_Flush(responder->conn_->raw()); s != NATS_OK) return natsutil::NatsError(s);
  auto requester = natsutil::Connection::Connect(options);
  if (!requester.ok()) return requester.error();
  connection::JetStreamManagerOptions jsm_options;
  jsm_options.api_prefix = prefix;
  responder->jsm_ = std::make_shared<connection::JetStreamManager>(*requester, jsm_options);
  return responder;
}

}  // namespace zorv::stream
