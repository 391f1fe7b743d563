// Live server statistics: watches (activities of type SERVER_STATS_WATCH)
// with their collectors, and the collection task of each socket that asks
// every server for its statistics once a second, finds the servers again
// every few seconds, and hands batches of messages to the socket at most
// every 50 ms.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "activity/activity.h"
#include "base/channel.h"
#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "connection/active_connection_manager.h"
#include "logging/logger.h"
#include "natsutil/connection.h"
#include "platform/env.h"
#include "servers/stats_collector.h"

namespace zorv::servers {

// The messages of one frame.
using StatsBatch = std::vector<OrderedJson>;
using StatsChannel = base::Channel<StatsBatch>;

struct StatsWatchTiming {
  std::chrono::milliseconds collect_every{1000};
  std::chrono::milliseconds flush_every{50};
  // How often the servers are found again, so that a server that starts (or
  // restarts, with a new ID) during the watch joins it.
  std::chrono::milliseconds discover_every{5000};
};

// What collecting the statistics of a server says when no server answers
// to its ID, while the watch still has it: it stopped, or it restarted (a
// server starts under a new ID), until the servers are found again.
std::string ServerGoneText(const std::string& server_id);

// The collection task of one socket. Destroying it ends the task and waits
// for it; the channel closes when the task ends.
class StatsStream {
 public:
  StatsStream() = default;
  ~StatsStream();
  StatsStream(const StatsStream&) = delete;
  StatsStream& operator=(const StatsStream&) = delete;

  const std::shared_ptr<StatsChannel>& batches() const { return channel_; }

 private:
  friend class StatsWatches;
  std::shared_ptr<StatsChannel> channel_;
  base::ContextPtr ctx_;
  std::thread task_;
  std::vector<std::pair<base::ContextPtr, uint64_t>> on_done_;
};

// Every running watch of every connection and the collectors of each.
class StatsWatches : public std::enable_shared_from_this<StatsWatches> {
 public:
  // env starts the watches' threads.
  StatsWatches(platform::Env& env, connection::ActiveConnectionManager& connections, logging::Logger log,
               StatsWatchTiming timing = {});

  // Makes the watch joinable by its id until its activity ends. A new watch
  // is tracked before its id is announced, so a socket that joins at once
  // finds it.
  void Track(const std::shared_ptr<activity::Activity>& activity);
  bool IsActivityActive(const std::string& activity_id);
  std::shared_ptr<activity::Activity> GetStoredActivity(const std::string& activity_id);
  // Starts this socket's collection task for a tracked watch, which
  // runs until request_ctx or the activity ends.
  base::Result<std::unique_ptr<StatsStream>> WatchServerStatsWithHistory(
      const base::ContextPtr& request_ctx, const std::string& connection_id,
      const std::shared_ptr<activity::Activity>& activity);

 private:
  void Forget(const std::string& activity_id);
  std::shared_ptr<CollectorSet> CollectorsOf(const std::string& activity_id, bool* existed);
  void Collect(const std::string& connection_id, const base::ContextPtr& ctx,
               const std::shared_ptr<activity::Activity>& activity, const std::shared_ptr<StatsChannel>& channel,
               const std::shared_ptr<CollectorSet>& collectors, const natsutil::ConnectionPtr& conn);

  platform::Env& env_;
  connection::ActiveConnectionManager& connections_;
  const logging::Logger log_;
  const StatsWatchTiming timing_;
  mutable base::SharedMutex activities_mu_;
  std::map<std::string, std::shared_ptr<activity::Activity>> activities_ GUARDED_BY(activities_mu_);
  mutable base::SharedMutex collectors_mu_;
  std::map<std::string, std::shared_ptr<CollectorSet>> collectors_ GUARDED_BY(collectors_mu_);
};

}  // namespace zorv::servers
