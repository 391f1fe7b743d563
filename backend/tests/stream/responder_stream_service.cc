/*
 * Builds a stream service in the order its parts depend on each other: the responder, the
 * connections over its JetStream manager, a database in the temporary directory, and last the
 * service that uses them. A step that fails returns its error, and what was built so far is
 * released with `started`.
 */
#include "stream/responder_stream_service.h"

#include "globalsettings/service.h"
#include "logging/logger.h"
#include "platform/env.h"

namespace zorv::stream {

base::Result<std::unique_ptr<ResponderStreamService>> ResponderStreamService::Start(const std::string& url,
                                                                                    const std::string& prefix,
                                                                                    natsMsgHandler answer,
                                                                                    void* closure) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<ResponderStreamService> started(new ResponderStreamService());
  auto responder = JetStreamTestResponder::Start(url, prefix, answer, closure);
  if (!responder.ok()) return responder.error();
  started->responder_ = std::move(*responder);
  started->connections_ = std::make_unique<ResponderConnections>(started->responder_->jsm());
  auto db = datastore::SqliteDatastore::Open(started->dir_.path(), logging::Logger());
  if (!db.ok()) return db.error();
  started->db_ = std::move(*db);
  started->service_ = std::make_unique<StreamService>(
      platform::Env::Default(), *started->connections_,
      globalsettings::Service::Reader(*started->db_, logging::Logger()), started->cache_, logging::Logger(),
      started->stop_);
  return started;
}

}  // namespace zorv::stream
