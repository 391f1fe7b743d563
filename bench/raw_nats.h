// A nats.c connection of the benchmark's own, signed in as the user "app"
// that the test servers know: the references that the backend's figures are
// set against, and the set-up the backend does not do.
#ifndef ZORV_BENCH_RAW_NATS_H_
#define ZORV_BENCH_RAW_NATS_H_

#include <nats/nats.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace zorv::bench {

// How long an asynchronous publish may wait for room among the unacknowledged
// ones: nats.c's 200 ms fail a reference on a busy machine.
inline constexpr int64_t kStallWaitMs = 60'000;

class RawNats {
 public:
  // Connects to url or dies.
  explicit RawNats(const std::string& url);
  ~RawNats();
  RawNats(const RawNats&) = delete;
  RawNats& operator=(const RawNats&) = delete;

  natsConnection* get() const { return nc_; }

  // The JetStream context (with a generous stall wait), made on first use.
  jsCtx* JetStream();

  // The parsed answer of a JetStream API request ($JS.API.<...>); dies when
  // it cannot be made or answers an error.
  nlohmann::json Api(const std::string& subject, const nlohmann::json& body = nlohmann::json::object());

  // The same, an error answer being answered rather than fatal.
  nlohmann::json ApiAnswer(const std::string& subject, const nlohmann::json& body = nlohmann::json::object());

 private:
  natsOptions* opts_ = nullptr;
  natsConnection* nc_ = nullptr;
  jsCtx* js_ = nullptr;
};

}  // namespace zorv::bench

#endif  // ZORV_BENCH_RAW_NATS_H_
