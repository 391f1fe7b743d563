// Serves HTTP/1.1 and WebSocket upgrades on one TCP address, handing every
// request to one handler. Each connection is served on a thread of its own,
// so handlers may block; the server owns those threads and ends them in Stop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "httputil/http.h"

namespace zorv::server {

class HttpServer {
 public:
  // Binds and listens on host:port; fails when the address is taken.
  static base::Result<std::unique_ptr<HttpServer>> Listen(const std::string& host, uint16_t port,
                                                           httputil::Handler handler);
  // Serves on a socket that already listens on host:port (inherited from the
  // starting process); fails when it listens elsewhere.
  static base::Result<std::unique_ptr<HttpServer>> Adopt(int listening_fd, const std::string& host,
                                                          uint16_t port, httputil::Handler handler);
  ~HttpServer();

  // The port actually bound (useful when 0 was asked for).
  uint16_t port() const;
  // Accepts and serves connections until Stop; returns the error that ended
  // serving, or none after Stop.
  base::Status Serve();
  // Stops accepting, closes every open connection and waits for their threads.
  void Stop();

 private:
  struct Impl;
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorv::server
