// A plain TCP connection to a local server, for tests that send requests in
// pieces, hold them half-sent or read answers as raw bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::testsupport {

class RawConnection {
 public:
  static base::Result<std::unique_ptr<RawConnection>> Open(uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends all of data; false once the peer has closed or reset the
  // connection.
  bool Send(std::string_view data);
  // The status code of the answer's first line, read within the timeout; 0
  // when the connection closed or the time ran out before one came.
  int ReadStatus(std::chrono::milliseconds timeout);
  // True when the peer closes the connection within the timeout. Anything it
  // sends first is read and kept in received().
  bool WaitClosed(std::chrono::milliseconds timeout);
  // Everything received so far, with what ReadStatus read.
  const std::string& received() const { return received_; }

 private:
  explicit RawConnection(int fd) : fd_(fd) {}
  // Reads what is there within the timeout; false on close, error or time-out.
  bool ReadSome(std::chrono::steady_clock::time_point deadline);

  int fd_;
  std::string received_;
};

}  // namespace zorv::testsupport
