// A TCP relay on loopback in front of a server, for tests of a slow
// network: what the server sends reaches the client at least `delay` after
// the relay read it; what the client sends goes on at once. Each relayed
// connection has a connection of its own to the server.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "support/loopback_listener.h"

namespace zorv::testsupport {

class SlowLink {
 public:
  static base::Result<std::unique_ptr<SlowLink>> Start(uint16_t server_port, std::chrono::milliseconds delay);
  // Ends every relayed connection and waits for its threads.
  ~SlowLink();
  SlowLink(const SlowLink&) = delete;
  SlowLink& operator=(const SlowLink&) = delete;

  uint16_t port() const { return listener_->port(); }
  // "nats://127.0.0.1:<port>".
  std::string url() const;

  struct Shared;

 private:
  SlowLink() = default;
  void Accept();

  uint16_t server_port_ = 0;
  std::chrono::milliseconds delay_{0};
  std::unique_ptr<LoopbackListener> listener_;
  std::shared_ptr<Shared> shared_;
  std::thread acceptor_;
  base::Mutex mu_;
  std::vector<std::thread> relays_ GUARDED_BY(mu_);
};

}  // namespace zorv::testsupport
