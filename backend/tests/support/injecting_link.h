// A TCP relay on loopback in front of a nats-server that can slip bytes in
// between the protocol operations a client sends: the server then sees a
// line the client never sent and answers it as it would the client's own
// (a line over its limit ends the connection). Each relayed connection has
// a connection of its own to the server; clients may come and go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "support/loopback_listener.h"

namespace zorv::testsupport {

class InjectingLink {
 public:
  static base::Result<std::unique_ptr<InjectingLink>> Start(uint16_t server_port);
  // Ends every relayed connection and waits for its threads.
  ~InjectingLink();
  InjectingLink(const InjectingLink&) = delete;
  InjectingLink& operator=(const InjectingLink&) = delete;

  // "nats://127.0.0.1:<port>".
  std::string url() const;
  // Sends bytes to the server on each connection relayed now, once the
  // operation its client is in the middle of sending, if any, is through.
  void Inject(const std::string& bytes);

  struct Relay;

 private:
  InjectingLink() = default;
  void Accept();

  uint16_t server_port_ = 0;
  std::unique_ptr<LoopbackListener> listener_;
  std::thread acceptor_;
  base::Mutex mu_;  // taken before a relay's mu
  bool stopped_ GUARDED_BY(mu_) = false;
  std::vector<std::shared_ptr<Relay>> relays_ GUARDED_BY(mu_);
  std::vector<std::thread> threads_ GUARDED_BY(mu_);
};

}  // namespace zorv::testsupport
