/*
 * Makes and destroys the nats.c context. The destructor body runs before the members are released,
 * so the context goes while conn_ still holds its connection.
 */
#include "natsutil/jetstream_context.h"

namespace zorv::natsutil {

base::Result<JetStreamContextPtr> JetStreamContext::New(ConnectionPtr conn, const std::string& domain) {
  if (!conn) return base::Error("no active connection");
  auto ctx = JetStreamContextPtr(new JetStreamContext());
  ctx->conn_ = std::move(conn);
  ctx->domain_ = domain;
  jsOptions options;
  jsOptions_Init(&options);
  // Points into the object's own copy, not the caller's string.
  if (!ctx->domain_.empty()) options.Domain = ctx->domain_.c_str();
  if (natsStatus s = natsConnection_JetStream(&ctx->js_, ctx->conn_->raw(), &options); s != NATS_OK) {
    return NatsError(s);
  }
  return ctx;
}

JetStreamContext::~JetStreamContext() {
  if (js_ != nullptr) jsCtx_Destroy(js_);
}

}  // namespace zorv::natsutil
