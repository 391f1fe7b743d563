// A TCP client connection of our own, for the few exchanges no client
// library offers (a server's greeting line), with a deadline on every wait.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"

namespace zorv::platform {

class TcpStream {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Resolves host and tries its addresses in turn until one connects.
  static base::Result<std::unique_ptr<TcpStream>> Connect(const std::string& host,
                                                          const std::string& port, Deadline deadline);
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // What has arrived, at least one byte. Fails with kind kTimeout when
  // nothing came before the deadline, kClosed when the peer closed.
  base::Result<std::string> ReadSome(Deadline deadline);

 private:
  explicit TcpStream(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace zorv::platform
