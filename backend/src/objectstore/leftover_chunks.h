// The chunks uploads and deletes leave in their stores when they cannot
// clean up after themselves: those of puts and deletes a killed process had
// in flight (written down in the in-flight records before a put's first
// chunk or a delete's record), those of puts and deletes that ended while the
// server was out of reach or refused the removal, and those of puts whose
// record may yet be stored. They are removed once their connection is
// connected again, and tried again at its status refreshes while it stays
// connected; the connections' status changes say when. This never connects a
// connection itself, and removes only the chunk sets that the object's
// record does not name (ObjectStore::RemoveUnusedChunks).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "connection/active_connection_manager.h"
#include "connection/jsm.h"
#include "datastore/in_flight.h"
#include "logging/logger.h"
#include "objectstore/chunk_journal.h"
#include "platform/env.h"

namespace zorv::objectstore {

class LeftoverChunks : public std::enable_shared_from_this<LeftoverChunks> {
 public:
  // Takes up the puts and deletes an earlier process left and starts
  // watching the connections, on a thread env starts, until root_ctx ends or
  // the object goes.
  static base::Result<std::shared_ptr<LeftoverChunks>> Start(platform::Env& env, datastore::InFlightWork& records,
                                                             connection::ConnectionManagerControl& connections,
                                                             const base::ContextPtr& root_ctx, logging::Logger log);
  // Stops watching and joins the thread.
  ~LeftoverChunks();
  LeftoverChunks(const LeftoverChunks&) = delete;
  LeftoverChunks& operator=(const LeftoverChunks&) = delete;

  // The journal of puts and deletes over one connection. It refers to this
  // object and must not outlive it.
  std::shared_ptr<ChunkJournal> JournalFor(const std::string& connection_id);

 private:
  class Journal;

  LeftoverChunks(datastore::InFlightWork& records, const base::ContextPtr& root_ctx, logging::Logger log);
  void Run(const std::shared_ptr<connection::StatusSubscription>& statuses);
  void RemoveWaiting(const std::string& connection_id, const connection::JetStreamManager& jsm);
  // A put or delete of this process removed its unused chunks; one that
  // did not finish tells the log what became of them.
  void Settle(const datastore::UnfinishedObjectChange& change, const UnusedChunkRemoval& removal, bool finished);
  // A put or delete of this process left its unused chunks for later.
  void LeaveBehind(const datastore::UnfinishedObjectChange& change);
  void AddWaiting(const datastore::UnfinishedObjectChange& change);
  void StrikeOff(const datastore::UnfinishedObjectChange& change);
  bool AnyWaiting(const std::string& connection_id);
  void ForgetConnection(const std::string& connection_id);

  datastore::InFlightWork& records_;
  const base::ContextPtr ctx_;
  const logging::Logger log_;

  base::Mutex mu_;
  // Puts and deletes whose chunks wait for their connection, by connection ID.
  std::map<std::string, std::vector<datastore::UnfinishedObjectChange>> waiting_ GUARDED_BY(mu_);

  std::thread thread_;
};

}  // namespace zorv::objectstore
