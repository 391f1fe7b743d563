// Requests (DoReqAsync with any number of replies, Request with one) against
// a real nats-server with test responders.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "natsutil/connection.h"
#include "natsutil/gather.h"
#include "natsutil/request.h"
#include "natsutil/snappy_stream.h"
#include "support/eventually.h"
#include "support/nats_server.h"
#include "support/nats_server_suite.h"

namespace zorv::natsutil {
namespace {

using std::chrono::milliseconds;
using testsupport::Eventually;
using testsupport::kEventuallyBound;

class RequestTest : public testsupport::NatsServerSuite {
 protected:
  static ConnectionPtr Connect(const std::string& user, const std::string& password) {
    ConnectOptions options;
    options.url = server_->url();
    options.has_user_password = true;
    options.user = user;
    options.password = password;
    auto conn = Connection::Connect(options);
    EXPECT_TRUE(conn.ok()) << conn.error().message();
    return conn.ok() ? *conn : nullptr;
  }
};

// A subscriber whose handler runs for each request on its own connection.
class Responder {
 public:
  using Handler = std::function<void(natsConnection* nc, natsMsg* request)>;

  Responder(ConnectionPtr conn, const std::string& subject, Handler handler)
      : conn_(std::move(conn)), handler_(std::move(handler)) {
    EXPECT_EQ(natsConnection_Subscribe(&sub_, conn_->raw(), subject.c_str(), &Responder::OnMsg, this),
              NATS_OK);
    natsConnection_Flush(conn_->raw());
  }
  ~Responder() {
    natsSubscription_Unsubscribe(sub_);
    natsSubscription_Destroy(sub_);
  }

 private:
  static void OnMsg(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
    static_cast<Responder*>(closure)->handler_(nc, msg);
    natsMsg_Destroy(msg);
  }

  ConnectionPtr conn_;
  Handler handler_;
  natsSubscription* sub_ = nullptr;
};

void Reply(natsConnection* nc, natsMsg* request, const std::string& data,
           const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  natsMsg* reply = nullptr;
  ASSERT_EQ(
      natsMsg_Create(&reply, natsMsg_GetReply(request), nullptr, data.data(), static_cast<int>(data.size())),
      NATS_OK);
  for (const auto& [name, value] : headers) natsMsgHeader_Set(reply, name.c_str(), value.c_str());
  natsConnection_PublishMsg(nc, reply);
  natsMsg_Destroy(reply);
}

std::string Header(natsMsg* msg, const char* name) {
  const char* value = nullptr;
  if (natsMsgHeader_Get(msg, name, &value) != NATS_OK || value == nullptr) return "";
  return value;
}

void Publish(const ConnectionPtr& conn, const std::string& subject, const std::string& data) {
  ASSERT_EQ(natsConnection_Publish(conn->raw(), subject.c_str(), data.data(), static_cast<int>(data.size())),
            NATS_OK);
  ASSERT_EQ(natsConnection_Flush(conn->raw()), NATS_OK);
}

// Keeps the reply subject of the request it gets, for the test to answer
// when it chooses.
class HeldRequest {
 public:
  Responder::Handler Handler() {
    return [this](natsConnection*, natsMsg* request) {
      base::MutexLock lock(mu_);
      inbox_ = natsMsg_GetReply(request);
    };
  }
  std::string Inbox() {
    base::MutexLock lock(mu_);
    return inbox_;
  }

 private:
  base::Mutex mu_;
  std::string inbox_ GUARDED_BY(mu_);
};

class Collected {
 public:
  ReplyCallback Callback() {
    return [this](const std::string& payload) -> base::Status {
      base::MutexLock lock(mu_);
      payloads_.push_back(payload);
      return base::Ok();
    };
  }
  std::vector<std::string> Payloads() {
    base::MutexLock lock(mu_);
    return payloads_;
  }
  size_t Count() {
    base::MutexLock lock(mu_);
    return payloads_.size();
  }

 private:
  base::Mutex mu_;
  std::vector<std::string> payloads_ GUARDED_BY(mu_);
};

// A maxWait no test outlives: a request given it ends by its quiet timer,
// its reply count or an error.
constexpr auto kLongerThanTheTest = std::chrono::hours(1);

// A request on a thread of its own, so that the test acts while it waits.
class RunningRequest {
 public:
  RunningRequest(ConnectionPtr conn, std::string subject, int wait_for, ReplyCallback callback)
      : conn_(std::move(conn)),
        result_(std::async(std::launch::async, [conn = conn_, subject = std::move(subject), wait_for,
                                                callback = std::move(callback)] {
          return DoReqAsync(std::nullopt, subject, wait_for, kLongerThanTheTest, conn, callback);
        })) {}
  ~RunningRequest() { StopIfRunning(); }

  bool Ended() const {
    return !result_.valid() || result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  // Waits for the request to end by itself; one still running at the bound
  // is ended by closing its connection, and fails the test.
  base::Status Result() {
    EXPECT_TRUE(Eventually(kEventuallyBound, "the request to end by itself", [&] { return Ended(); }));
    StopIfRunning();
    return result_.get();
  }

 private:
  void StopIfRunning() {
    if (!Ended()) natsConnection_Close(conn_->raw());
  }

  ConnectionPtr conn_;
  std::future<base::Status> result_;
};

TEST_F(RequestTest, QuietRequestWithoutRepliesEndsByItsQuietTimer) {
  auto client = Connect("app", "app-secret");
  auto responder_conn = Connect("app", "app-secret");
  ASSERT_TRUE(client && responder_conn);
  Responder silent(responder_conn, "test.silent", [](natsConnection*, natsMsg*) {});
  Collected none;
  RunningRequest request(client, "test.silent", 0, none.Callback());
  EXPECT_TRUE(request.Result().ok());
  EXPECT_TRUE(none.Payloads().empty());
}

// A request the test answers by hand, and beside it a quiet request that
// gets no reply, started once the first has arrived: when the quiet one has
// ended by its timer, so would the first have, had it counted the same way.
class AnsweredByHandTest : public RequestTest {
 protected:
  void SetUp() override {
    client_ = Connect("app", "app-secret");
    responder_conn_ = Connect("app", "app-secret");
    ASSERT_TRUE(client_ && responder_conn_);
    holder_ = std::make_unique<Responder>(responder_conn_, "test.by-hand", held_.Handler());
    silent_ = std::make_unique<Responder>(responder_conn_, "test.silent", [](natsConnection*, natsMsg*) {});
  }

  void StartBoth(int wait_for, ReplyCallback callback) {
    answered_ = std::make_unique<RunningRequest>(client_, "test.by-hand", wait_for, std::move(callback));
    ASSERT_TRUE(Eventually(kEventuallyBound, "the request to arrive", [&] { return !held_.Inbox().empty(); }));
    quiet_ = std::make_unique<RunningRequest>(client_, "test.silent", 0, no_replies_.Callback());
  }

  void Answer(const std::string& data) { Publish(responder_conn_, held_.Inbox(), data); }

  ConnectionPtr client_;
  ConnectionPtr responder_conn_;
  HeldRequest held_;
  std::unique_ptr<Responder> holder_;
  std::unique_ptr<Responder> silent_;
  Collected replies_;  // what the answered request handled, for its callback to fill
  Collected no_replies_;
  std::unique_ptr<RunningRequest> answered_;
  std::unique_ptr<RunningRequest> quiet_;
};

// Each reply goes out once the one before was handled, for as long as the
// quiet request runs: the answered request's quiet timer, restarted by each
// reply, outlasts it.
TEST_F(AnsweredByHandTest, RepliesThatKeepComingKeepAQuietRequestOpen) {
  ASSERT_NO_FATAL_FAILURE(StartBoth(0, replies_.Callback()));
  std::vector<std::string> sent;
  while (!quiet_->Ended() && !answered_->Ended()) {
    sent.push_back("reply-" + std::to_string(sent.size()));
    ASSERT_NO_FATAL_FAILURE(Answer(sent.back()));
    ASSERT_TRUE(Eventually(kEventuallyBound, "the reply to be handled or the request to end",
                           [&] { return replies_.Count() == sent.size() || answered_->Ended(); }));
  }
  EXPECT_FALSE(answered_->Ended()) << "the request ended while replies kept coming, after " << sent.size();
  EXPECT_TRUE(quiet_->Result().ok());
  EXPECT_TRUE(answered_->Result().ok());
  EXPECT_EQ(replies_.Payloads(), sent);
}

// A reply sent after the quiet request has ended still reaches a request
// with waitFor below 0; its callback's error then ends it.
TEST_F(AnsweredByHandTest, WaitForBelowZeroOutlastsTheQuietTimer) {
  auto collect_then_end = [collect = replies_.Callback()](const std::string& payload) -> base::Status {
    collect(payload).IgnoreError();
    return base::Error("enough");
  };
  ASSERT_NO_FATAL_FAILURE(StartBoth(-1, collect_then_end));
  EXPECT_TRUE(quiet_->Result().ok());
  ASSERT_NO_FATAL_FAILURE(Answer("late"));
  base::Status ended = answered_->Result();
  ASSERT_FALSE(ended.ok()) << "the request ended before the late reply";
  EXPECT_EQ(ended.error().message(), "enough");
  EXPECT_EQ(replies_.Payloads(), std::vector<std::string>{"late"});
}

TEST_F(RequestTest, WaitForCountsRepliesAndMaxWaitBoundsTheRequest) {
  auto client = Connect("app", "app-secret");
  auto responder_conn = Connect("app", "app-secret");
  ASSERT_TRUE(client && responder_conn);
  std::vector<std::unique_ptr<Responder>> five;
  for (int i = 0; i < 5; ++i) {
    five.push_back(std::make_unique<Responder>(
        responder_conn, "test.five",
        [i](natsConnection* nc, natsMsg* request) { Reply(nc, request, "r" + std::to_string(i)); }));
  }
  Collected two;
  EXPECT_TRUE(
      DoReqAsync(std::nullopt, "test.five", 2, std::chrono::seconds(10), client, two.Callback()).ok());
  EXPECT_EQ(two.Payloads().size(), 2u);

  // waitFor below 0: every reply until maxWait.
  Collected all;
  EXPECT_TRUE(DoReqAsync(std::nullopt, "test.five", -1, milliseconds(700), client, all.Callback()).ok());
  EXPECT_EQ(all.Payloads().size(), 5u);

  // maxWait 0 publishes and returns at once; the capture sees the body.
  std::atomic<int> seen{0};
  struct {
    base::Mutex mu;
    std::string body GUARDED_BY(mu);
  } captured;
  Responder capture(responder_conn, "test.capture", [&](natsConnection*, natsMsg* request) {
    base::MutexLock lock(captured.mu);
    captured.body.assign(natsMsg_GetData(request), static_cast<size_t>(natsMsg_GetDataLength(request)));
    ++seen;
  });
  Collected nothing;
  EXPECT_TRUE(DoReqAsync(std::nullopt, "test.capture", 0, milliseconds(0), client, nothing.Callback()).ok());
  EXPECT_TRUE(Eventually(std::chrono::seconds(2), "the request to arrive", [&] { return seen > 0; }));
  EXPECT_EQ(seen, 1);
  base::MutexLock lock(captured.mu);
  EXPECT_EQ(captured.body, "{}");
}

TEST_F(RequestTest, NoRespondersErrors) {
  auto client = Connect("app", "app-secret");
  ASSERT_TRUE(client);
  Collected none;
  auto err =
      DoReqAsync(std::nullopt, "test.nobody.here", 0, std::chrono::seconds(5), client, none.Callback());
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().message(), "nats: no responders available for request");
  EXPECT_EQ(err.error().kind(), base::ErrorKind::kNoResponders);
  EXPECT_TRUE(IsNoResponders(err.error()));

  err = DoReqAsync(std::nullopt, "$SYS.REQ.NOBODY", 0, std::chrono::seconds(5), client, none.Callback());
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().message(), kSysRequestFailed);
  EXPECT_EQ(err.error().kind(), base::ErrorKind::kNoResponders);
  EXPECT_TRUE(IsNoResponders(err.error()));
  EXPECT_TRUE(none.Payloads().empty());
}

TEST(IsNoRespondersTest, DecidesOnTheKindNotTheText) {
  const struct {
    const char* name;
    base::Error error;
    bool want;
  } cases[] = {
      {"the request's own error", NoRespondersError("test.nobody"), true},
      {"a system request's own error", NoRespondersError("$SYS.REQ.NOBODY"), true},
      {"the kind under another text", base::Error("nobody listens", base::ErrorKind::kNoResponders), true},
      {"the text under another kind", base::Error(kNoRespondersText, base::ErrorKind::kUnavailable), false},
      {"the system text under another kind", base::Error(kSysRequestFailed, base::ErrorKind::kUnavailable), false},
      {"a failure that wraps it", base::Error::Wrap("failed to ping", NoRespondersError("test.nobody")), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNoResponders(c.error), c.want) << c.name;
}

// nats.c's inbox maker fails only without memory, so a stand-in maker fails here.
TEST_F(RequestTest, RepliesComeToTheMadeInboxAndNoInboxFailsTheRequest) {
  auto responder_conn = Connect("app", "app-secret");
  ASSERT_TRUE(responder_conn);
  Responder echo(responder_conn, "test.inbox", [](natsConnection* nc, natsMsg* request) {
    Reply(nc, request, natsMsg_GetReply(request));
  });
  ConnectOptions options;
  options.url = server_->url();
  options.has_user_password = true;
  options.user = "app";
  options.password = "app-secret";
  std::atomic<bool> fail_inbox = false;
  options.inbox_token = [&]() -> base::Result<std::string> {
    if (fail_inbox) return base::Error("out of memory");
    return std::string("made-token");
  };
  auto client = Connection::Connect(options);
  ASSERT_TRUE(client.ok()) << client.error().message();

  Collected made;
  EXPECT_TRUE(
      DoReqAsync(std::nullopt, "test.inbox", 1, std::chrono::seconds(5), *client, made.Callback()).ok());
  EXPECT_EQ(made.Payloads(), std::vector<std::string>{"_INBOX.made-token"});

  fail_inbox = true;
  Collected none;
  auto err = DoReqAsync(std::nullopt, "test.inbox", 1, std::chrono::seconds(5), *client, none.Callback());
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().message(), "cannot create a reply inbox: out of memory");
  EXPECT_TRUE(none.Payloads().empty());
}

TEST_F(RequestTest, AcceptEncodingHeaderAndSnappyReplies) {
  auto client = Connect("app", "app-secret");
  auto responder_conn = Connect("app", "app-secret");
  ASSERT_TRUE(client && responder_conn);
  const std::string payload = R"({"server":{"name":"x"},"data":")" + std::string(3000, 'z') + "\"}";

  // The responder compresses when asked to, and reports what it was asked.
  struct {
    base::Mutex mu;
    std::vector<std::string> accept_encodings GUARDED_BY(mu);
  } asked;
  auto compressing = [&](natsConnection* nc, natsMsg* request) {
    std::string accept = Header(request, "Accept-Encoding");
    {
      base::MutexLock lock(asked.mu);
      asked.accept_encodings.push_back(accept);
    }
    if (accept == "snappy") {
      Reply(nc, request, EncodeSnappyStream(payload), {{"Content-Encoding", "snappy"}});
    } else {
      Reply(nc, request, payload);
    }
  };
  Responder ping(responder_conn, "$SYS.REQ.SERVER.PING", compressing);
  Responder other(responder_conn, "$SYS.REQ.SERVER.PING.VARZ", compressing);

  for (const char* subject : {"$SYS.REQ.SERVER.PING", "$SYS.REQ.SERVER.PING.VARZ"}) {
    Collected got;
    EXPECT_TRUE(DoReqAsync(std::nullopt, subject, 1, std::chrono::seconds(5), client, got.Callback()).ok());
    ASSERT_EQ(got.Payloads().size(), 1u) << subject;
    EXPECT_EQ(got.Payloads()[0], payload) << subject;
  }
  base::MutexLock lock(asked.mu);
  EXPECT_EQ(asked.accept_encodings, (std::vector<std::string>{"", "snappy"}));
}

TEST_F(RequestTest, DamagedSnappyReplyAndCallbackErrorEndTheRequest) {
  auto client = Connect("app", "app-secret");
  auto responder_conn = Connect("app", "app-secret");
  ASSERT_TRUE(client && responder_conn);
  Responder damaged(responder_conn, "test.damaged", [](natsConnection* nc, natsMsg* request) {
    std::string data = EncodeSnappyStream("a payload long enough to be compressed ........");
    data[data.size() - 4] ^= 0x5a;
    Reply(nc, request, data, {{"Content-Encoding", "snappy"}});
  });
  Collected none;
  auto err = DoReqAsync(std::nullopt, "test.damaged", 0, std::chrono::seconds(5), client, none.Callback());
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.error().message().find("snappy"), std::string::npos) << err.error().message();
  EXPECT_TRUE(none.Payloads().empty());

  std::promise<void> all_sent;
  Responder many(responder_conn, "test.many", [&](natsConnection* nc, natsMsg* request) {
    for (int i = 0; i < 3; ++i) Reply(nc, request, std::to_string(i));
    natsConnection_Flush(nc);
    all_sent.set_value();
  });
  std::atomic<int> calls{0};
  err = DoReqAsync(std::nullopt, "test.many", 0, std::chrono::seconds(5), client,
                   [&](const std::string&) -> base::Status {
                     ++calls;
                     return base::Error("callback refused");
                   });
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().message(), "callback refused");
  // The server has taken the other two replies (the responder's flush) and
  // queued them before the answer to the client's own flush: once that
  // answer is in, they have reached the client too.
  ASSERT_EQ(all_sent.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ASSERT_EQ(natsConnection_Flush(client->raw()), NATS_OK);
  EXPECT_EQ(calls, 1);
}

TEST_F(RequestTest, RealServerAnswersSystemRequestsCompressed) {
  auto sys = Connect("sys", "sys-secret");
  ASSERT_TRUE(sys);
  Collected got;
  EXPECT_TRUE(
      DoReqAsync(std::nullopt, "$SYS.REQ.SERVER.PING.VARZ", 0, std::chrono::seconds(5), sys, got.Callback())
          .ok());
  ASSERT_EQ(got.Payloads().size(), 1u);
  auto json = nlohmann::json::parse(got.Payloads()[0], nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << got.Payloads()[0].substr(0, 100);
  EXPECT_EQ(json["server"]["name"], "zorv-test-0");
  EXPECT_TRUE(json["data"].contains("version"));

  Collected ping;
  EXPECT_TRUE(
      DoReqAsync(std::nullopt, "$SYS.REQ.SERVER.PING", 0, std::chrono::seconds(5), sys, ping.Callback())
          .ok());
  EXPECT_EQ(ping.Payloads().size(), 1u);
}

// The library's wait, except that its first call ends at once with
// NATS_TIMEOUT, as every wait of nats.c does when the wall clock steps
// forward (a resumed laptop, NTP correcting a restored virtual machine):
// its timers are set on that clock. `on_step` runs inside that first call.
class ClockStepStandIn {
 public:
  explicit ClockStepStandIn(std::function<void()> on_step = [] {}) : on_step_(std::move(on_step)) {}

  NextMsgWait Wait() {
    return [this](natsMsg** msg, natsSubscription* sub, int64_t timeout_ms) {
      if (!stepped_.exchange(true)) {
        on_step_();
        return NATS_TIMEOUT;
      }
      return natsSubscription_NextMsg(msg, sub, timeout_ms);
    };
  }
  bool Stepped() const { return stepped_; }

 private:
  std::function<void()> on_step_;
  std::atomic<bool> stepped_{false};
};

// The library's wait as a script: each call takes the next status; an OK
// one hands over a message. The steady deadline stays far off.
TEST(NextMsgBeforeTest, WaitsAgainAfterAnEarlyTimeoutAndPassesOtherStatusesOn) {
  const struct {
    const char* name;
    std::vector<natsStatus> statuses;
    natsStatus want;
  } cases[] = {
      {"a message at once", {NATS_OK}, NATS_OK},
      {"a message after an early timeout", {NATS_TIMEOUT, NATS_OK}, NATS_OK},
      {"a message after three early timeouts", {NATS_TIMEOUT, NATS_TIMEOUT, NATS_TIMEOUT, NATS_OK}, NATS_OK},
      {"no responders after an early timeout", {NATS_TIMEOUT, NATS_NO_RESPONDERS}, NATS_NO_RESPONDERS},
      {"a closed connection", {NATS_CONNECTION_CLOSED}, NATS_CONNECTION_CLOSED},
  };
  const auto deadline = std::chrono::steady_clock::now() + kEventuallyBound;
  for (const auto& c : cases) {
    size_t calls = 0;
    auto script = [&](natsMsg** msg, natsSubscription*, int64_t timeout_ms) {
      EXPECT_GT(timeout_ms, 0) << c.name;
      const natsStatus s = c.statuses.at(std::min(calls++, c.statuses.size() - 1));
      if (s == NATS_OK) EXPECT_EQ(natsMsg_Create(msg, "test.subject", nullptr, "m", 1), NATS_OK);
      return s;
    };
    natsMsg* raw = nullptr;
    EXPECT_EQ(NextMsgBefore(&raw, nullptr, deadline, script), c.want) << c.name;
    MsgPtr msg(raw);
    EXPECT_EQ(calls, c.statuses.size()) << c.name;
    EXPECT_EQ(msg != nullptr, c.want == NATS_OK) << c.name;
  }
}

// Once the deadline has passed, NATS_TIMEOUT comes back without a wait.
TEST(NextMsgBeforeTest, TimesOutWithoutWaitingOncePastItsDeadline) {
  size_t calls = 0;
  auto never = [&](natsMsg**, natsSubscription*, int64_t) {
    ++calls;
    return NATS_TIMEOUT;
  };
  natsMsg* raw = nullptr;
  EXPECT_EQ(NextMsgBefore(&raw, nullptr, std::chrono::steady_clock::now(), never), NATS_TIMEOUT);
  EXPECT_EQ(calls, 0u);
  EXPECT_EQ(raw, nullptr);
}

std::string Data(natsMsg* msg) {
  const char* data = natsMsg_GetData(msg);
  return data == nullptr ? "" : std::string(data, static_cast<size_t>(natsMsg_GetDataLength(msg)));
}

// A request with one reply on a thread of its own; one still running at the
// test's bound is ended by closing its connection, and fails the test.
class RunningSingleRequest {
 public:
  RunningSingleRequest(ConnectionPtr conn, std::string subject, std::chrono::milliseconds timeout, NextMsgWait wait)
      : conn_(std::move(conn)),
        result_(std::async(std::launch::async, [conn = conn_, subject = std::move(subject), timeout,
                                                wait = std::move(wait)] {
          return Request(conn, subject, "", timeout, {}, wait);
        })) {}
  ~RunningSingleRequest() {
    if (!Ended()) natsConnection_Close(conn_->raw());
  }

  bool Ended() const {
    return !result_.valid() || result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  base::Result<MsgPtr> Result() {
    EXPECT_TRUE(Eventually(kEventuallyBound, "the request to end by itself", [&] { return Ended(); }));
    if (!Ended()) natsConnection_Close(conn_->raw());
    return result_.get();
  }

 private:
  ConnectionPtr conn_;
  std::future<base::Result<MsgPtr>> result_;
};

// The reply a responder sends after the library's wait ended early still
// ends the request, long before its time limit.
TEST_F(RequestTest, SingleRequestGetsAReplySentAfterAWallClockStepEndedItsWait) {
  auto client = Connect("app", "app-secret");
  auto responder_conn = Connect("app", "app-secret");
  ASSERT_TRUE(client && responder_conn);
  HeldRequest held;
  Responder holder(responder_conn, "test.held", held.Handler());
  ClockStepStandIn step;
  RunningSingleRequest request(client, "test.held", kEventuallyBound * 2, step.Wait());
  ASSERT_TRUE(Eventually(kEventuallyBound, "the request to arrive and the clock to step",
                         [&] { return !held.Inbox().empty() && step.Stepped(); }));
  ASSERT_NO_FATAL_FAILURE(Publish(responder_conn, held.Inbox(), "after the step"));
  auto reply = request.Result();
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(Data(reply->get()), "after the step");
}

// Nobody answers: the request still ends by its time limit, counted on the
// steady clock from before the early end.
TEST_F(RequestTest, SingleRequestTimesOutAtItsSteadyLimitDespiteAWallClockStep) {
  auto client = Connect("app", "app-secret");
  auto responder_conn = Connect("app", "app-secret");
  ASSERT_TRUE(client && responder_conn);
  Responder silent(responder_conn, "test.silent", [](natsConnection*, natsMsg*) {});
  ClockStepStandIn step;
  constexpr auto kLimit = milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  auto reply = Request(client, "test.silent", "", kLimit, {}, step.Wait());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(step.Stepped());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message(), "Timeout");
  EXPECT_EQ(reply.error().kind(), base::ErrorKind::kTimeout);
  EXPECT_GE(waited, kLimit);
}

// What the request sends, and what it answers when nobody listens.
TEST_F(RequestTest, SingleRequestSendsItsPayloadAndHeadersAsGiven) {
  auto client = Connect("app", "app-secret");
  auto responder_conn = Connect("app", "app-secret");
  ASSERT_TRUE(client && responder_conn);
  // The responder answers with the payload and the headers it got.
  Responder echo(responder_conn, "test.echo", [](natsConnection* nc, natsMsg* request) {
    std::vector<std::pair<std::string, std::string>> headers;
    const char** keys = nullptr;
    int count = 0;
    if (natsMsgHeader_Keys(request, &keys, &count) == NATS_OK) {
      for (int i = 0; i < count; ++i) headers.emplace_back(keys[i], Header(request, keys[i]));
      free(static_cast<void*>(keys));
    }
    Reply(nc, request, Data(request), headers);
  });
  const struct {
    const char* name;
    std::string payload;
    std::map<std::string, std::string> headers;
  } cases[] = {
      {"empty", "", {}},
      {"bytes as they are", std::string("{\"a\":\n1}\0\xff", 10), {}},
      {"with headers", "m", {{"Nats-Msg-Id", "one"}, {"Nats-Expected-Stream", "S"}}},
  };
  for (const auto& c : cases) {
    auto reply = Request(client, "test.echo", c.payload, std::chrono::seconds(10), c.headers);
    ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error().message();
    EXPECT_EQ(Data(reply->get()), c.payload) << c.name;
    std::map<std::string, std::string> echoed;
    const char** keys = nullptr;
    int count = 0;
    if (natsMsgHeader_Keys(reply->get(), &keys, &count) == NATS_OK) {
      for (int i = 0; i < count; ++i) echoed[keys[i]] = Header(reply->get(), keys[i]);
      free(static_cast<void*>(keys));
    }
    EXPECT_EQ(echoed, c.headers) << c.name;
  }

  auto nobody = Request(client, "test.nobody.here", "", std::chrono::seconds(10));
  ASSERT_FALSE(nobody.ok());
  EXPECT_EQ(nobody.error().message(), kNoRespondersText);
  EXPECT_EQ(nobody.error().kind(), base::ErrorKind::kNoResponders);
}

// A request whose connection drops while it waits fails at once as a lost
// connection, also when the client is back by the time it looks: the server
// it went to was gone before any reply. The drop happens inside the
// library's wait, where the stand-in of a clock step does it, once the
// responder holds the request: a server shutting down may close the
// responder's connection first and answer a request still on its way with
// "no responders".
TEST(SingleRequestDropTest, ARequestWhoseConnectionDropsFailsAsLost) {
  for (const bool comes_back : {false, true}) {
    SCOPED_TRACE(comes_back ? "the connection comes back" : "the connection stays down");
    auto server = testsupport::NatsServer::Start();
    ASSERT_TRUE(server.ok()) << server.error().message();
    ConnectOptions options;
    options.url = (*server)->url();
    options.has_user_password = true;
    options.user = "app";
    options.password = "app-secret";
    auto client = Connection::Connect(options);
    auto responder_conn = Connection::Connect(options);
    ASSERT_TRUE(client.ok() && responder_conn.ok());
    HeldRequest held;
    Responder silent(*responder_conn, "test.silent", held.Handler());
    natsConnection* nc = (*client)->raw();
    ClockStepStandIn drop([&] {
      EXPECT_TRUE(Eventually(kEventuallyBound, "the request to arrive", [&] { return !held.Inbox().empty(); }));
      if (comes_back) {
        EXPECT_TRUE((*server)->Restart().ok());
        EXPECT_TRUE(Eventually(kEventuallyBound, "the client to reconnect",
                               [&] { return natsConnection_Status(nc) == NATS_CONN_STATUS_CONNECTED; }));
      } else {
        (*server)->Stop();
        EXPECT_TRUE(Eventually(kEventuallyBound, "the client to see the drop",
                               [&] { return natsConnection_Status(nc) != NATS_CONN_STATUS_CONNECTED; }));
      }
    });
    RunningSingleRequest request(*client, "test.silent", kEventuallyBound * 2, drop.Wait());
    auto reply = request.Result();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind(), base::ErrorKind::kConnectionLost) << reply.error().message();
  }
}

}  // namespace
}  // namespace zorv::natsutil
