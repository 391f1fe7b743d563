/*
 * Keeps a bounded history of statistics samples per server and derives rates per second from
 * neighbouring samples. CollectorSet hands out one shared collector per server ID. AddStats stores
 * a sample and returns the update for it, while Snapshot returns the whole history with the
 * metrics of its newest pair. Locks are taken in the order set, collector, buffer, and new code
 * has to keep to it.
 */
#include "servers/stats_collector.h"

#include <mutex>

#include "base/rfc3339.h"

namespace zorv::servers {
namespace {

// Follows path through nested objects and gives 0 when a step is missing or the end is not a
// number. For {"received":{"msgs":7}} the path received, msgs gives 7 and received, bytes gives 0.
int64_t Counter(const OrderedJson& stats, std::initializer_list<const char*> path) {
  const OrderedJson* at = &stats;
  for (const char* key : path) {
    if (!at->is_object()) return 0;
    auto it = at->find(key);
    if (it == at->end()) return 0;
    at = &*it;
  }
  return at->is_number() ? at->get<int64_t>() : 0;
}

bool HasJetStreamStats(const OrderedJson& stats) {
  return stats.contains("jetstream") && stats["jetstream"].contains("stats");
}

// CPU and memory are levels taken straight from the current sample, not rates. CPU is read as a
// double because Counter would cut off its fraction.
OrderedJson Metrics(double in_msgs, double out_msgs, double in_bytes, double out_bytes, double connections,
                    const OrderedJson& current, double file, double mem) {
  return OrderedJson{{"messages_in_per_second", in_msgs},
                     {"messages_out_per_second", out_msgs},
                     {"bytes_in_per_second", in_bytes},
                     {"bytes_out_per_second", out_bytes},
                     {"connections_per_second", connections},
                     {"cpu_percentage", current.is_object() && current.contains("cpu") && current["cpu"].is_number()
                                            ? current["cpu"].get<double>()
                                            : 0.0},
                     {"memory_usage_bytes", Counter(current, {"mem"})},
                     {"jetstream_file_storage_bytes_per_second", file},
                     {"jetstream_mem_storage_bytes_per_second", mem}};
}

}  // namespace

OrderedJson TimestampedStatsToDTO(const TimestampedStats& sample) {
  return OrderedJson{{"timestamp", base::FormatRfc3339(sample.timestamp)}, {"stats", sample.stats}};
}

OrderedJson CalculateServerMetrics(const TimestampedStats& current, const TimestampedStats* previous) {
  const OrderedJson& now = current.stats;
  // A first sample has nothing to compare with, so its rates are 0, but CPU and memory are still
  // reported.
  if (previous == nullptr) return Metrics(0, 0, 0, 0, 0, now, 0, 0);
  const OrderedJson& before = previous->stats;
  double dt = std::chrono::duration<double>(current.timestamp - previous->timestamp).count();
  // Equal or backward timestamps count as one second, which avoids a division by zero and a wrong
  // sign.
  if (dt <= 0) dt = 1;
  // Counters only grow while a server runs; one that went down was reset by
  // a restart, and the interval then has no meaningful rate.
  auto counter_rate = [&](std::initializer_list<const char*> path) {
    // From 100 to 160 in 2 seconds gives 30 per second; from 100 to 40 gives 0.
    const int64_t diff = Counter(now, path) - Counter(before, path);
    return diff < 0 ? 0.0 : static_cast<double>(diff) / dt;
  };
  // Stored bytes may shrink (messages removed): that rate keeps its sign.
  auto storage_rate = [&](const char* key) {
    // Both samples need the section. Otherwise its first appearance with 1000 stored bytes would
    // look like a jump from 0.
    if (!HasJetStreamStats(now) || !HasJetStreamStats(before)) return 0.0;
    const int64_t diff = Counter(now, {"jetstream", "stats", key}) - Counter(before, {"jetstream", "stats", key});
    return static_cast<double>(diff) / dt;
  };
  return Metrics(counter_rate({"received", "msgs"}), counter_rate({"sent", "msgs"}),
                 counter_rate({"received", "bytes"}), counter_rate({"sent", "bytes"}),
                 counter_rate({"total_connections"}), now, storage_rate("storage"), storage_rate("memory"));
}

void StatsBuffer::Add(TimestampedStats sample) {
  base::MutexLock lock(mu_);
  entries_[index_] = std::move(sample);
  // index_ is the next slot to write. Once the ring is full that slot holds the oldest sample,
  // which the next Add replaces.
  index_ = (index_ + 1) % kStatsHistorySize;
}

std::vector<TimestampedStats> StatsBuffer::History() const {
  base::ReaderMutexLock lock(mu_);
  std::vector<TimestampedStats> history;
  for (size_t i = 0; i < kStatsHistorySize; ++i) {
    // Starting at index_ gives the samples from oldest to newest. In a ring of 4 slots, after 5
    // samples index_ is 1 and the slots are read as 1, 2, 3, 0. Slots not yet written are skipped.
    const auto& entry = entries_[(index_ + i) % kStatsHistorySize];
    if (entry) history.push_back(*entry);
  }
  return history;
}

StatsCollector::StatsCollector(std::string server_id, OrderedJson server_info)
    : server_id_(std::move(server_id)), server_info_(std::move(server_info)) {}

std::string StatsCollector::server_name() const {
  base::ReaderMutexLock lock(mu_);
  auto name = server_info_.find("name");
  return name != server_info_.end() && name->is_string() ? name->get<std::string>() : std::string();
}

void StatsCollector::SetFailure(std::string error) {
  base::MutexLock lock(mu_);
  // Kept beside the history, which stays intact, until the next sample clears it.
  failure_ = std::move(error);
}

void StatsCollector::SetServerInfo(OrderedJson server_info) {
  base::MutexLock lock(mu_);
  server_info_ = std::move(server_info);
}

OrderedJson StatsCollector::AddStats(TimestampedStats sample) {
  base::MutexLock lock(mu_);
  buffer_.Add(sample);
  failure_.reset();
  // Must run before last_ is replaced, or the sample would be compared with itself and the rates
  // would be 0.
  OrderedJson metrics = CalculateServerMetrics(sample, last_ ? &*last_ : nullptr);
  OrderedJson update = {{"server_id", server_id_},
                        {"server_info", server_info_},
                        {"stats", TimestampedStatsToDTO(sample)},
                        {"metrics", std::move(metrics)}};
  last_ = std::move(sample);
  return update;
}

OrderedJson StatsCollector::Snapshot() const {
  base::ReaderMutexLock lock(mu_);
  const std::vector<TimestampedStats> history = buffer_.History();
  OrderedJson samples = OrderedJson::array();
  for (const TimestampedStats& sample : history) samples.push_back(TimestampedStatsToDTO(sample));
  OrderedJson metrics;
  // The history ends with the newest sample, so the last two give the current rates. A single
  // sample gives zero rates, and an empty history gives zeros throughout.
  if (history.size() >= 2) {
    metrics = CalculateServerMetrics(history.back(), &history[history.size() - 2]);
  } else if (history.size() == 1) {
    metrics = CalculateServerMetrics(history.back(), nullptr);
  } else {
    metrics = Metrics(0, 0, 0, 0, 0, OrderedJson::object(), 0, 0);
  }
  OrderedJson snapshot{{"server_id", server_id_},
                       {"server_info", server_info_},
                       {"stats_history", std::move(samples)},
                       {"metrics", std::move(metrics)}};
  if (failure_) snapshot["error"] = *failure_;
  return snapshot;
}

std::shared_ptr<StatsCollector> CollectorSet::Upsert(const std::string& server_id, const OrderedJson& server_info,
                                                     bool* created) {
  base::MutexLock lock(mu_);
  // operator[] creates a null pointer for an unknown ID, so null here means that the collector is
  // new.
  auto& collector = collectors_[server_id];
  *created = collector == nullptr;
  if (*created) {
    collector = std::make_shared<StatsCollector>(server_id, server_info);
  } else {
    // A known server keeps its collector and history and only has its information replaced. This
    // takes the collector's lock while the set's lock is held.
    collector->SetServerInfo(server_info);
  }
  return collector;
}

std::vector<std::shared_ptr<StatsCollector>> CollectorSet::All() const {
  base::MutexLock lock(mu_);
  std::vector<std::shared_ptr<StatsCollector>> all;
  // Copies the pointers, so callers can use the collectors without the set's lock, and one removed
  // meanwhile lives on until they let go of it.
  for (const auto& [id, collector] : collectors_) all.push_back(collector);
  return all;
}

bool CollectorSet::Remove(const std::string& server_id) {
  base::MutexLock lock(mu_);
  return collectors_.erase(server_id) > 0;
}

size_t CollectorSet::size() const {
  base::MutexLock lock(mu_);
  return collectors_.size();
}

OrderedJson WatchMessage(const std::string& type, const std::string& server_id, OrderedJson data) {
  return OrderedJson{{"type", type}, {"server_id", server_id}, {"data", std::move(data)}};
}

}  // namespace zorv::servers
