// The history and rates of one server's live statistics within one watch:
// a ring of the last 60 samples and the per-second rates between the two
// newest ones.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "servers/dto.h"

namespace zorv::servers {

struct TimestampedStats {
  std::chrono::system_clock::time_point timestamp;
  OrderedJson stats;  // ServerStatsToServerStatsDTO of the reply
};

OrderedJson TimestampedStatsToDTO(const TimestampedStats& sample);

// Rates per second between two samples; previous null for the first one.
// A counter that went down (the server restarted) gives a rate of 0, never
// a negative one.
OrderedJson CalculateServerMetrics(const TimestampedStats& current, const TimestampedStats* previous);

inline constexpr size_t kStatsHistorySize = 60;

class StatsBuffer {
 public:
  void Add(TimestampedStats sample);
  // Oldest first.
  std::vector<TimestampedStats> History() const;

 private:
  mutable base::SharedMutex mu_;
  std::array<std::optional<TimestampedStats>, kStatsHistorySize> entries_ GUARDED_BY(mu_);
  size_t index_ GUARDED_BY(mu_) = 0;  // the slot written next
};

class StatsCollector {
 public:
  StatsCollector(std::string server_id, OrderedJson server_info);

  const std::string& server_id() const { return server_id_; }
  // The server's name as it last reported it.
  std::string server_name() const;
  void SetServerInfo(OrderedJson server_info);
  // Stores the sample; the "update" data {server_id, server_info, stats, metrics}.
  OrderedJson AddStats(TimestampedStats sample);
  // The server did not answer; until its next sample, snapshots say so.
  void SetFailure(std::string error);
  // The "snapshot" data {server_id, server_info, stats_history, metrics},
  // and `error` while the server's last collection failed.
  OrderedJson Snapshot() const;

 private:
  const std::string server_id_;
  mutable base::SharedMutex mu_;  // taken before buffer_'s own lock
  OrderedJson server_info_ GUARDED_BY(mu_);
  StatsBuffer buffer_;
  std::optional<TimestampedStats> last_ GUARDED_BY(mu_);
  std::optional<std::string> failure_ GUARDED_BY(mu_);
};

// The collectors of one watch, shared by every socket that joins it; the
// lock makes discovery by one socket safe while another collects.
class CollectorSet {
 public:
  // The collector of the server, made when missing (created tells which).
  std::shared_ptr<StatsCollector> Upsert(const std::string& server_id, const OrderedJson& server_info,
                                         bool* created);
  std::vector<std::shared_ptr<StatsCollector>> All() const;
  // Drops the collector; false when there is none.
  bool Remove(const std::string& server_id);
  size_t size() const;

 private:
  mutable base::Mutex mu_;
  std::map<std::string, std::shared_ptr<StatsCollector>> collectors_ GUARDED_BY(mu_);
};

// One entry of a frame: {type, server_id, data}.
OrderedJson WatchMessage(const std::string& type, const std::string& server_id, OrderedJson data);

}  // namespace zorv::servers
