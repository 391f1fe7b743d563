// Serves HTTP/1.1 and WebSocket upgrades on one TCP address, handing every
// request to one handler. Request heads and bodies are read by the server's
// I/O thread, under time-outs; each request (but those handle_at_once
// picks) is then handled on a thread of its own, so handlers may block (a
// WebSocket session keeps its thread for its whole life). A thread whose
// request is done waits a while for another one.
// The server owns those threads and ends them in Stop. A request whose framing
// cannot be trusted (malformed head, unknown transfer coding) is answered with
// a plain-text reason and its connection closed, unread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/timer_queue.h"
#include "httputil/http.h"
#include "platform/env.h"

namespace zorv::server {

struct HttpServerOptions {
  // Judges a request by its head, before any body byte is read. A request it
  // refuses reaches the handler without its body (the handler must refuse it
  // as well, or be one that reads no body), and its connection closes after
  // the answer.
  std::function<bool(const httputil::Request& head)> admit_head;
  // Connections beyond this many open ones are answered 503 and closed.
  // Open WebSockets count among them.
  size_t max_connections = 4096;
  // Requests handled at once; beyond this a request is answered 503. A
  // WebSocket holds one of these only until its upgrade is done.
  size_t max_handlers = 256;
  // Open WebSockets; an upgrade beyond this is answered 503. Kept well below
  // max_connections, so that ordinary requests always find a connection.
  size_t max_websockets = 1024;
  // Picks, by their head, requests whose handler answers at once and never
  // blocks (the liveness check). They are handled on the I/O thread itself,
  // holding neither a handler place nor a thread, so they answer while every
  // handler is busy; what bounds them is max_connections (a connection has
  // one request at a time) and the one I/O thread that answers them in turn.
  // An upgrade is never handled there.
  std::function<bool(const httputil::Request& head)> handle_at_once;
  // From the start of a connection (or the first byte of a later request) to
  // its complete head.
  std::chrono::milliseconds head_timeout = std::chrono::seconds(10);
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(120);
  std::chrono::milliseconds body_timeout = std::chrono::seconds(60);
  std::chrono::milliseconds write_timeout = std::chrono::seconds(60);
  // Bodies above this answer 413, heads above this 431. The head limit bounds
  // the rest of a chunked body too: its trailer (431) and each chunk line
  // (400), so that nothing but the body is held beyond it.
  uint64_t body_limit = 64ull << 20;
  uint32_t header_limit = 64u << 10;
  // Where the deadlines of the requests' contexts run (the process's queue);
  // none: a queue of the server's own, its thread started through its Env.
  std::shared_ptr<base::TimerQueue> timers;
};

// The server's threads are started through env: a request whose thread
// cannot start is answered 503.
class HttpServer {
 public:
  // Binds and listens on host:port; fails when the address is taken.
  static base::Result<std::unique_ptr<HttpServer>> Listen(platform::Env& env, const std::string& host, uint16_t port,
                                                           httputil::Handler handler,
                                                           HttpServerOptions options = {});
  // Serves on a socket that already listens on host:port (inherited from the
  // starting process); fails when it listens elsewhere.
  static base::Result<std::unique_ptr<HttpServer>> Adopt(platform::Env& env, int listening_fd,
                                                          const std::string& host, uint16_t port,
                                                          httputil::Handler handler,
                                                          HttpServerOptions options = {});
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
  static std::unique_ptr<Impl> NewImpl(platform::Env& env, httputil::Handler handler, HttpServerOptions options);
  // Starts the thread that reads requests and writes answers.
  static base::Result<std::unique_ptr<HttpServer>> StartIo(std::unique_ptr<Impl> impl, const std::string& address);
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorv::server
