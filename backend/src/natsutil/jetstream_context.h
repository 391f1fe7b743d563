// A nats.c JetStream context that keeps its client connection alive.
#pragma once

#include <nats/nats.h>

#include <memory>
#include <string>

#include "base/error.h"
#include "natsutil/connection.h"

namespace zorv::natsutil {

class JetStreamContext;
using JetStreamContextPtr = std::shared_ptr<JetStreamContext>;

class JetStreamContext {
 public:
  // No options besides the JetStream domain (empty: none).
  static base::Result<JetStreamContextPtr> New(ConnectionPtr conn, const std::string& domain = "");
  ~JetStreamContext();
  JetStreamContext(const JetStreamContext&) = delete;
  JetStreamContext& operator=(const JetStreamContext&) = delete;

  jsCtx* raw() const { return js_; }
  const ConnectionPtr& connection() const { return conn_; }
  const std::string& domain() const { return domain_; }
  // Ok while its connection is connected (natsutil::RequireConnected).
  base::Status RequireConnected() const { return conn_->RequireConnected(); }

 private:
  JetStreamContext() = default;
  ConnectionPtr conn_;
  std::string domain_;
  jsCtx* js_ = nullptr;
};

}  // namespace zorv::natsutil
