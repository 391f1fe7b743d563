// A TCP socket listening on 127.0.0.1 at a port the system chose. Handed to
// a child process (see SpawnProcess) it keeps the port taken from the choice
// until the child serves it; held by a test it is a port nobody else gets.
#pragma once

#include <cstdint>
#include <memory>

#include "base/error.h"

namespace zorv::testsupport {

class LoopbackListener {
 public:
  static base::Result<std::unique_ptr<LoopbackListener>> Open();
  ~LoopbackListener();  // closes this process's copy of the socket
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd() const { return fd_; }
  uint16_t port() const { return port_; }

 private:
  LoopbackListener(int fd, uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  uint16_t port_;
};

}  // namespace zorv::testsupport
