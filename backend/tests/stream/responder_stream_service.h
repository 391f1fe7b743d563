// A stream service whose JetStream requests go to a test responder, with the
// database and cache it needs, for answers nats-server 2.9 never gives.
#pragma once

#include <nats/nats.h>

#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "cache/cache.h"
#include "datastore/datastore.h"
#include "stream/jetstream_test_responder.h"
#include "stream/service.h"
#include "support/temp_dir.h"

namespace zorv::stream {

class ResponderStreamService {
 public:
  // `answer` (called with `closure`) answers "<prefix>.>" on the server at
  // `url`; see JetStreamTestResponder::Start.
  static base::Result<std::unique_ptr<ResponderStreamService>> Start(const std::string& url, const std::string& prefix,
                                                                     natsMsgHandler answer, void* closure);
  ResponderStreamService(const ResponderStreamService&) = delete;
  ResponderStreamService& operator=(const ResponderStreamService&) = delete;

  StreamService& service() { return *service_; }

 private:
  ResponderStreamService() = default;

  testsupport::TempDir dir_;
  std::unique_ptr<JetStreamTestResponder> responder_;
  std::unique_ptr<ResponderConnections> connections_;
  std::unique_ptr<datastore::SqliteDatastore> db_;
  cache::Cache cache_;
  base::ContextPtr stop_ = base::Context::WithCancel(base::Context::Background());
  std::unique_ptr<StreamService> service_;  // ends first
};

}  // namespace zorv::stream
