// The live traffic of a stream: its state sampled at a fixed interval,
// handed on only when it changed, with message and byte rates.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/channel.h"
#include "base/context.h"
#include "base/error.h"
#include "logging/logger.h"
#include "platform/env.h"

namespace zorv::stream {

struct TrafficSample {
  std::optional<nlohmann::json> state;  // the server's stream state
  uint64_t msgs_per_second = 0;
  uint64_t bytes_per_second = 0;
  std::string error;
};

// Reads the stream's current state (the "state" object of its information).
using StateReader = std::function<base::Result<nlohmann::json>()>;

// The first state is only a baseline; every later one that differs in
// messages, bytes, first or last sequence, consumers, subjects or deleted
// count is handed on with the growth since the previous one (never
// negative), and so is one whose growth differs from the rates last handed
// on: the sample after the traffic stops carries rates of zero. A failed
// read hands on one sample with the error (and the previous state) and ends
// the feed.
class LiveTrafficFeed {
 public:
  // Starts sampling on a thread env starts; fails when it cannot start one.
  static base::Result<std::unique_ptr<LiveTrafficFeed>> Start(platform::Env& env, const base::ContextPtr& ctx,
                                                              StateReader read_state,
                                                              std::chrono::milliseconds interval, logging::Logger log);
  // Ends the sampling and waits for it.
  ~LiveTrafficFeed();
  LiveTrafficFeed(const LiveTrafficFeed&) = delete;
  LiveTrafficFeed& operator=(const LiveTrafficFeed&) = delete;

  // The next sample; none once the feed has ended.
  std::optional<TrafficSample> Next();

 private:
  LiveTrafficFeed(const base::ContextPtr& ctx, StateReader read_state, std::chrono::milliseconds interval,
                  logging::Logger log);
  void Sample();
  base::Result<nlohmann::json> ReadWithRetry();

  base::ContextPtr ctx_;
  StateReader read_state_;
  std::chrono::milliseconds interval_;
  logging::Logger log_;
  base::Channel<TrafficSample> samples_{1};
  std::thread sampler_;
};

// Whether two states differ in what the traffic view shows.
bool TrafficStateChanged(const nlohmann::json& before, const nlohmann::json& after);

}  // namespace zorv::stream
