// An in-memory ResponseWriter and a request builder for driving handlers and
// middleware without a server.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "httputil/http.h"

namespace zorv::testsupport {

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
    return base::Error("no socket in memory");
  }

  const std::string& body() const { return body_; }
  const httputil::Headers& headers() const { return headers_; }

 private:
  httputil::Headers headers_;
  int status_ = 0;
  std::string body_;
};

// A request as the server would hand it over: path and raw query split from
// the target.
inline httputil::Request MakeRequest(std::string method, std::string target,
                                     httputil::Headers headers = {}) {
  httputil::Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  const size_t question = r.target.find('?');
  r.path = r.target.substr(0, question);
  if (question != std::string::npos) r.raw_query = r.target.substr(question + 1);
  r.headers = std::move(headers);
  return r;
}

}  // namespace zorv::testsupport
