// A TCP proxy between one NATS client and a nats-server that lets messages
// overtake each other, as they do when they reach a stream's leader through
// different cluster nodes. Once told to hold, it keeps back the client's
// publications to subjects with a given prefix until the client sends
// something the server answers (a PING, or a request whose reply comes back)
// and forwards them only after that answer has passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/mutex.h"

namespace zorv::testsupport {

class HoldingProxy {
 public:
  // Proxies one client connection to 127.0.0.1:server_port; `prefix` names
  // the subjects whose publications it counts and, once armed, holds.
  static base::Result<std::unique_ptr<HoldingProxy>> Start(uint16_t server_port, std::string prefix);
  ~HoldingProxy();  // closes both connections and ends the proxy's thread
  HoldingProxy(const HoldingProxy&) = delete;
  HoldingProxy& operator=(const HoldingProxy&) = delete;

  uint16_t port() const { return port_; }
  // Holds the publications to the prefix from now on, once.
  void Hold();
  // Holds as Hold does, but the answer to a PING lets nothing go: only the
  // reply to a request sent after them does, as when the held publications
  // take a slower path than the client's flushes.
  void HoldPastPings();
  // Publications to the prefix held back so far.
  size_t held() const;
  // Publications to the prefix sent on to the server so far.
  size_t forwarded() const;
  // Waits until the held publications have been sent on.
  bool WaitReleased(std::chrono::milliseconds timeout);

 private:
  HoldingProxy(int listen_fd, uint16_t port, uint16_t server_port, std::string prefix, int stop_fd[2]);
  void Run();
  bool Pump(int from, std::string& buffer, bool from_client);
  // Parses complete operations off the front of buffer; false on a write
  // failure.
  bool ClientOps(std::string& buffer);
  bool ServerOps(std::string& buffer);
  bool ToServer(const std::string& bytes);
  bool Release();

  const int listen_fd_;
  const uint16_t port_;
  const uint16_t server_port_;
  const std::string prefix_;
  int stop_fd_[2];
  int client_fd_ = -1;
  int server_fd_ = -1;

  mutable base::Mutex mu_;
  base::CondVar released_cv_;
  bool armed_ GUARDED_BY(mu_) = false;
  bool released_ GUARDED_BY(mu_) = false;
  bool pong_releases_ GUARDED_BY(mu_) = true;
  std::string held_bytes_ GUARDED_BY(mu_);
  size_t held_ GUARDED_BY(mu_) = 0;
  size_t forwarded_ GUARDED_BY(mu_) = 0;
  // What releases the held publications: the answer to the PING with this
  // number, or a message to this reply subject.
  std::optional<uint64_t> awaited_pong_ GUARDED_BY(mu_);
  std::optional<std::string> awaited_reply_ GUARDED_BY(mu_);
  uint64_t pings_ GUARDED_BY(mu_) = 0;
  uint64_t pongs_ GUARDED_BY(mu_) = 0;

  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace zorv::testsupport
