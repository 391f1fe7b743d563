// A test responder on a real server that answers the JetStream API under a
// prefix of its own, for answers nats-server 2.9 never gives, and a
// JetStream management handle whose requests go to it.
#pragma once

#include <nats/nats.h>

#include <memory>
#include <string>
#include <utility>

#include "base/error.h"
#include "connection/active_connection_manager.h"
#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "natsutil/owners.h"

namespace zorv::stream {

class JetStreamTestResponder {
 public:
  // Subscribes `answer` (called with `closure`) to "<prefix>.>" as user
  // "app" of the server at `url`.
  static base::Result<std::unique_ptr<JetStreamTestResponder>> Start(const std::string& url, const std::string& prefix,
                                                                     natsMsgHandler answer, void* closure);
  JetStreamTestResponder(const JetStreamTestResponder&) = delete;
  JetStreamTestResponder& operator=(const JetStreamTestResponder&) = delete;

  // Requests "<prefix>.<api subject>" over a connection of its own.
  const connection::JetStreamManagerPtr& jsm() const { return jsm_; }

 private:
  JetStreamTestResponder() = default;

  natsutil::ConnectionPtr conn_;
  natsutil::SubscriptionPtr sub_;  // ends before conn_
  connection::JetStreamManagerPtr jsm_;
};

// Hands out a JetStream management handle whose requests go to a test
// responder; nothing else of the manager is used by the operations tested.
class ResponderConnections : public connection::ActiveConnectionManager {
 public:
  explicit ResponderConnections(connection::JetStreamManagerPtr jsm) : jsm_(std::move(jsm)) {}
  base::Status Disconnect(const std::string&) override { return base::Ok(); }
  base::Result<connection::Connection> GetConnectionWithoutStatus(const std::string&) override {
    return base::Error("not used");
  }
  base::Result<connection::JetStreamManagerPtr> GetJSMForID(const std::string&) override { return jsm_; }
  base::Result<natsutil::JetStreamContextPtr> GetJetStreamContextForID(const std::string&) override {
    return base::Error("not used");
  }
  base::Result<natsutil::ConnectionPtr> GetSysConnectionForID(const std::string&) override {
    return base::Error("not used");
  }
  base::Result<connection::JetStreamManagerPtr> GetSysJSMForID(const std::string&) override {
    return base::Error("not used");
  }
  base::Result<natsutil::ConnectionPtr> GetWorkConnectionForID(const std::string&) override {
    return base::Error("not used");
  }
  void RegisterConnectionDeletionCallback(connection::ConnectionDeletionCallback) override {}

 private:
  connection::JetStreamManagerPtr jsm_;
};

}  // namespace zorv::stream
