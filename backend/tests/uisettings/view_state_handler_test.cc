// The view-state routes over a settings-bucket function that fails like a
// broken database, which the running backend cannot be made to do.
#include <gtest/gtest.h>

#include "datastore/datastore.h"
#include "httputil/http.h"
#include "support/temp_dir.h"
#include "uisettings/feature.h"

namespace zorv::uisettings {
namespace {

class Recorder : public httputil::ResponseWriter {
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
  std::string body_;
  int status_ = 0;
  httputil::Headers headers_;
};

TEST(ViewStateHandlerTest, DatabaseFailureOnReadAnswers500NotNotFound) {
  testsupport::TempDir dir;
  auto db = datastore::SqliteDatastore::Open(dir.path(), logging::Logger());
  ASSERT_TRUE(db.ok());
  httputil::Router root;
  root.Route("/api", [&](httputil::Router& api) {
    api.Route("/connections/{connectionID}", [&](httputil::Router& per_connection) {
      Start(api, per_connection, **db, logging::Logger(),
            [](datastore::Tx&, std::string_view) -> base::Result<datastore::Bucket> {
              return base::Error("disk I/O error");
            });
    });
  });
  for (const char* method : {"GET", "PUT"}) {
    httputil::Request request;
    request.method = method;
    request.path = "/api/connections/0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8b/view-state";
    request.target = request.path;
    request.body = R"({"tab_slots":{"id":"root"}})";
    Recorder w;
    root.ServeHTTP(w, request);
    EXPECT_EQ(w.Status(), 500) << method;
    EXPECT_EQ(w.body_, "disk I/O error\n") << method;
    EXPECT_EQ(w.headers_.Get("Content-Type"), "text/plain; charset=utf-8");
  }
}

}  // namespace
}  // namespace zorv::uisettings
