// The message page asks again while the server's answers are garbled, and
// only then: the decision follows the kind of the failure, not its text. A
// real server never garbles its answers, so a test responder on the real
// server answers the JetStream API under its own prefix.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nats/nats.h>
#include <nlohmann/json.hpp>

#include "base/mutex.h"
#include "cache/cache.h"
#include "feature/routes.h"
#include "feature/services.h"
#include "httputil/http.h"
#include "stream/feature.h"
#include "stream/jetstream_test_responder.h"
#include "support/connected_services.h"
#include "support/nats_server_suite.h"
#include "support/recording_writer.h"

namespace zorv::stream {
namespace {

using Json = nlohmann::json;

// Fetches one message page through the real routes and counts how often the stored message is
// asked for. GetPage sends the request through router_ to features started with a replaced
// connection manager, so that the manager returned by GetJSMForID leads to Answer while every
// other call goes on to connected_. The test and Answer share one Responder: Expect sets the reply
// and clears the count before a page is fetched, and MessageGets reads the count afterwards. SetUp
// keeps an order: the responder and connected_ come before the manager that wraps both, and the
// routes start last.
constexpr char kPrefix[] = "PAGERETRY.JS.API";

// Stream PAGE with one message; every message get is answered with `answer`.
struct Responder {
  // Sets the answer and clears the count under one lock, so no message get can see the new answer
  // and still be added to the old count.
  void Expect(std::string answer) {
    base::MutexLock lock(mu);
    message_answer = std::move(answer);
    message_gets = 0;
  }
  int MessageGets() {
    base::MutexLock lock(mu);
    return message_gets;
  }

  base::Mutex mu;
  std::string message_answer GUARDED_BY(mu);
  int message_gets GUARDED_BY(mu) = 0;
};

// The closure is the fixture's Responder, given to Start as a raw pointer, so it must live as long
// as the subscription that calls this handler.
void Answer(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
  auto* responder = static_cast<Responder*>(closure);
  const std::string subject = natsMsg_GetSubject(msg);
  std::string reply;
  // Only this exact subject is counted. Every other request gets the stream info below, so lookups
  // of the stream do not disturb the number of message gets.
  if (subject == std::string(kPrefix) + ".STREAM.MSG.GET.PAGE") {
    base::MutexLock lock(responder->mu);
    ++responder->message_gets;
    // The answer is copied under the lock, which is released before the reply is published.
    reply = responder->message_answer;
  } else {
    // First and last sequence are both 1, which gives the page one message to ask for; an empty
    // stream would leave nothing to retry.
    reply = Json{{"type", "io.nats.jetstream.api.v1.stream_info_response"},
                 {"config", {{"name", "PAGE"}, {"subjects", {"page.>"}}, {"storage", "memory"}}},
                 {"created", "2026-01-01T00:00:00Z"},
                 {"state", {{"messages", 1}, {"bytes", 1}, {"first_seq", 1}, {"last_seq", 1}}}}
                .dump();
  }
  // The reply subject belongs to msg, so publishing has to come before the message is destroyed.
  natsConnection_PublishString(nc, natsMsg_GetReply(msg), reply.c_str());
  natsMsg_Destroy(msg);
}

// The suite's connection manager, except that JetStream management goes to
// the test responder.
class ResponderJetStream : public connection::ConnectionManagerControl {
 public:
  ResponderJetStream(connection::ConnectionManagerControl& real, connection::JetStreamManagerPtr jsm)
      : real_(real), jsm_(std::move(jsm)) {}

  // Ignores the id, so every connection gets the responder's manager.
  base::Result<connection::JetStreamManagerPtr> GetJSMForID(const std::string&) override { return jsm_; }

  base::Status Disconnect(const std::string& id) override { return real_.Disconnect(id); }
  base::Result<connection::Connection> GetConnectionWithoutStatus(const std::string& id) override {
    return real_.GetConnectionWithoutStatus(id);
  }
  base::Result<natsutil::JetStreamContextPtr> GetJetStreamContextForID(const std::string& id) override {
    return real_.GetJetStreamContextForID(id);
  }
  base::Result<natsutil::ConnectionPtr> GetSysConnectionForID(const std::string& id) override {
    return real_.GetSysConnectionForID(id);
  }
  base::Result<connection::JetStreamManagerPtr> GetSysJSMForID(const std::string& id) override {
    return real_.GetSysJSMForID(id);
  }
  base::Result<natsutil::ConnectionPtr> GetWorkConnectionForID(const std::string& id) override {
    return real_.GetWorkConnectionForID(id);
  }
  void RegisterConnectionDeletionCallback(connection::ConnectionDeletionCallback callback) override {
    real_.RegisterConnectionDeletionCallback(std::move(callback));
  }
  connection::ConnectResult Connect(const std::string& id) override { return real_.Connect(id); }
  std::shared_ptr<connection::StatusSubscription> SubscribeConnectionStatus(const base::ContextPtr& ctx) override {
    return real_.SubscribeConnectionStatus(ctx);
  }
  connection::ConnectionStatusDetailsPtr StatusEntry(const std::string& id) const override {
    return real_.StatusEntry(id);
  }
  std::vector<connection::ConnectionDeletionCallback> DeletionCallbacks() const override {
    return real_.DeletionCallbacks();
  }

 private:
  // Held by reference: the real manager must outlive this wrapper.
  connection::ConnectionManagerControl& real_;
  connection::JetStreamManagerPtr jsm_;
};

class MessagePageRetryTestResponder : public testsupport::NatsServerSuite {
 protected:
  void SetUp() override {
    auto test_responder = JetStreamTestResponder::Start(server_->url(), kPrefix, Answer, &responder_);
    ASSERT_TRUE(test_responder.ok()) << test_responder.error().message();
    test_responder_ = std::move(*test_responder);
    base::Status opened = connected_.Open();
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    manager_ = std::make_unique<ResponderJetStream>(*connected_.manager(), test_responder_->jsm());
    feature::Services services = connected_.Services();
    // Both replacements have to be in place before Start hands the services to the features.
    services.cache = &cache_;
    services.connection_manager = manager_.get();
    routes_ = std::make_unique<feature::Routes>(router_);
    base::Status started = Start(services, *routes_);
    ASSERT_TRUE(started.ok()) << started.error().message();
    id_ = connected_.AddConnection(server_->url(), "app", "app-secret");
  }

  void TearDown() override { connected_.Close(); }

  testsupport::RecordingWriter GetPage() {
    testsupport::RecordingWriter w;
    httputil::Request r = testsupport::MakeRequest("GET", "/api/connections/" + id_ + "/streams/PAGE/messages");
    router_.ServeHTTP(w, r);
    return w;
  }

  // Declared before test_responder_ and so destroyed after it, because Answer keeps a pointer to
  // it.
  Responder responder_;
  std::unique_ptr<JetStreamTestResponder> test_responder_;
  testsupport::ConnectedServices connected_;
  cache::Cache cache_;
  std::unique_ptr<ResponderJetStream> manager_;
  httputil::Router router_;
  std::unique_ptr<feature::Routes> routes_;
  std::string id_;
};

// Both cases carry the text "invalid JetStream API reply", so a retry decided by the text would
// ask four times in the second case too.
TEST_F(MessagePageRetryTestResponder, OnlyAGarbledAnswerIsAskedAgain) {
  const struct {
    const char* name;
    std::string answer;
    int message_gets;
    std::string error;
  } cases[] = {
      {"an answer that is not JSON is asked for four times", "<html>", 4,
       "error getting next message: invalid JetStream API reply: <html>"},
      {"the server's own error is final, whatever its text",
       R"({"error":{"code":500,"err_code":10999,"description":"invalid JetStream API reply"}})", 1,
       "error getting next message: invalid JetStream API reply (10999)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    responder_.Expect(c.answer);
    testsupport::RecordingWriter page = GetPage();
    EXPECT_EQ(page.Status(), 500);
    // Parsing without exceptions turns a body that is not JSON into a discarded value, so the
    // comparison fails and prints the body instead of throwing.
    EXPECT_EQ(Json::parse(page.body(), nullptr, false), (Json{{"type", "TECHNICAL_ERROR"}, {"error", c.error}}))
        << page.body();
    EXPECT_EQ(responder_.MessageGets(), c.message_gets);
  }
}

}  // namespace
}  // namespace zorv::stream
