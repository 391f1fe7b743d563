// An HttpServer on a free port of 127.0.0.1, serving on a thread of its own
// from Start until Stop (or its end).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>

#include "base/error.h"
#include "platform/env.h"
#include "server/http_server.h"

namespace zorv::server {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() { Stop(); }

  base::Status Start(httputil::Handler handler, HttpServerOptions options = {},
                     platform::Env& env = platform::Env::Default()) {
    auto server = HttpServer::Listen(env, "127.0.0.1", 0, std::move(handler), std::move(options));
    if (!server.ok()) return server.error();
    server_ = std::move(*server);
    serving_ = std::thread([this] { EXPECT_TRUE(server_->Serve().ok()); });
    return base::Ok();
  }

  // Closes every connection and waits for the serving thread.
  void Stop() {
    if (server_) server_->Stop();
    if (serving_.joinable()) serving_.join();
  }

  uint16_t port() const { return server_->port(); }

 private:
  std::unique_ptr<HttpServer> server_;
  std::thread serving_;
};

}  // namespace zorv::server
