// An in-memory ResponseWriter for driving handlers without a server.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "httputil/http.h"

namespace zorv::testing_conv {

// Keeps the status, headers and body a handler produces in memory, so that a test can read them
// back afterwards. The first status sticks: WriteHeader(404) followed by WriteHeader(500) leaves
// 404. A Write before any status records 200, while a handler that does neither leaves 0.
class RecordingWriter : public httputil::ResponseWriter {
 public:
  httputil::Headers& Header() override { return headers_; }
  void WriteHeader(int status) override {
    if (status_ == 0) status_ = status;
  }
  void Write(std::string_view data) override {
    if (status_ == 0) status_ = 200;
    body_ += data;
  }
  int Status() const override { return status_; }
  size_t BytesWritten() const override { return body_.size(); }
  base::Result<std::shared_ptr<websocketutil::WebSocket>> AcceptWebSocket(
      const httputil::Request&, const httputil::WebSocketAcceptOptions&) override {
    return base::Error("not a socket");
  }

  const std::string& body() const { return body_; }
  const httputil::Headers& headers() const { return headers_; }

 private:
  httputil::Headers headers_;
  int status_ = 0;
  std::string body_;
};

}  // namespace zorv::testing_conv
