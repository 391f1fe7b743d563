// GET /account_info against a real nats-server; the user-information path
// (servers 2.10+) against a test responder on the real server.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "accountinfo/account_info.h"
#include "accountinfo/dto.h"
#include "accountinfo/feature.h"
#include "connection/manager.h"
#include "connection/records.h"
#include "datastore/datastore.h"
#include "httputil/http.h"
#include "natsutil/connection.h"
#include "support/connected_services.h"
#include "support/nats_server.h"
#include "support/nats_server_suite.h"
#include "support/recording_writer.h"
#include "support/temp_dir.h"

namespace zorv::accountinfo {
namespace {

using Json = nlohmann::json;
using testsupport::RecordingWriter;

// These tests call the routes in-process: Get hands a request straight to router_, so no HTTP
// listener is involved, while the account data comes from the nats-server that server_ points to.
// The routes find connections through the manager that belongs to connected_, so an id is known to
// them only after Create has added it there.
class AccountInfoTest : public testsupport::NatsServerSuite {
 protected:

  // The order matters: connected_ has to be open before its manager is taken, because Services
  // receives only a raw pointer. That pointer does not keep the manager alive, so connected_ must
  // outlive the requests sent through router_; TearDown closes it after the test body.
  void SetUp() override {
    base::Status opened = connected_.Open();
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    feature::Services services;
    services.connection_manager = connected_.manager().get();
    feature::Routes routes(router_);
    ASSERT_TRUE(Start(services, routes).ok());
  }
  void TearDown() override { connected_.Close(); }

  // Returns the id of the new connection, which Get puts into the path. The user decides which
  // account of the server answers.
  std::string Create(const std::string& user, const std::string& password) {
    return connected_.AddConnection(server_->url(), user, password);
  }

  // Builds the request by hand, so path and target are both set, as no parser derives one from the
  // other. They are equal because there is no query string.
  RecordingWriter Get(const std::string& id) {
    RecordingWriter w;
    httputil::Request r;
    r.method = "GET";
    r.path = r.target = "/api/connections/" + id + "/account_info";
    router_.ServeHTTP(w, r);
    return w;
  }

  testsupport::ConnectedServices connected_;
  httputil::Router router_;
};

// Covers three outcomes of the route: an account with JetStream, an account without it, which is
// still a 200, and an id that no connection has.
TEST_F(AccountInfoTest, AccountWithAndWithoutJetStream) {
  RecordingWriter app = Get(Create("app", "app-secret"));
  ASSERT_EQ(app.Status(), 200) << app.body();
  Json body = Json::parse(app.body());
  // 2.9.10 cannot answer user information: it is not asked.
  EXPECT_FALSE(body.contains("user_info"));
  // The limit is in bytes: 1048576 is 1024 * 1024. It is reported outside account_info, so the
  // account without JetStream below has it too.
  EXPECT_EQ(body["max_message_payload"], 1048576);
  // This is a reference into body, so it must not be used once body is assigned again for the
  // second account. The object check has to stop the test on failure, because the lookups below go
  // through a const reference, where a missing key is not allowed.
  const Json& info = body["account_info"];
  ASSERT_TRUE(info.is_object()) << app.body();
  EXPECT_EQ(info["tier"]["limits"]["max_memory"], -1);
  EXPECT_EQ(info["tier"]["limits"]["max_bytes_required"], false);
  EXPECT_TRUE(info["api"]["total"].is_number_unsigned());
  EXPECT_TRUE(info["domain"].is_string());
  EXPECT_TRUE(info.contains("tiers"));
  std::vector<std::string> order;
  // nlohmann::json sorts object keys, which would hide the order sent, so the text is parsed again
  // as ordered_json. Sorted keys would give api, domain, tier, tiers, which differs from the
  // expected list.
  auto ordered = nlohmann::ordered_json::parse(app.body());
  for (const auto& [key, value] : ordered["account_info"].items()) order.push_back(key);
  EXPECT_EQ(order, (std::vector<std::string>{"tier", "domain", "api", "tiers"}));

  RecordingWriter nojs = Get(Create("nojs", "nojs-secret"));
  ASSERT_EQ(nojs.Status(), 200) << nojs.body();
  body = Json::parse(nojs.body());
  EXPECT_TRUE(body["account_info"].is_null());
  EXPECT_EQ(body["max_message_payload"], 1048576);

  // A well-formed id that was never added, so the failure comes from the lookup and the message
  // must repeat the id.
  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  RecordingWriter missing = Get(unknown);
  EXPECT_EQ(missing.Status(), 500);
  EXPECT_NE(missing.body().find("no active connection found for id " + unknown), std::string::npos)
      << missing.body();
}

// Plays the server's part for the user information subject. The responder and the asking
// connection log in as the same user and so share an account; NATS does not carry subjects between
// accounts by default, so a responder elsewhere would not see the request.
TEST_F(AccountInfoTest, UserInfoFromTestResponderOnRealServer) {
  natsutil::ConnectOptions options;
  options.url = server_->url();
  options.has_user_password = true;
  options.user = "app";
  options.password = "app-secret";
  auto responder = natsutil::Connection::Connect(options);
  ASSERT_TRUE(responder.ok());
  // What a 2.10 server answers, with an hour until the user expires.
  static const std::string kReply = R"({"data":{"user":"app","account":"APP",
      "permissions":{"publish":{"allow":["orders.>"],"deny":[]},"subscribe":{"deny":["secret.>"]}},
      "expires":3600000000000},"server":{"name":"x"}})";
  // The callbacks below are C function pointers, so their lambdas cannot capture anything. That is
  // why the first reply is a static string and the later one a literal. The callback owns the
  // message it gets and has to destroy it.
  natsSubscription* sub = nullptr;
  ASSERT_EQ(natsConnection_Subscribe(
                &sub, (*responder)->raw(), "$SYS.REQ.USER.INFO",
                [](natsConnection* nc, natsSubscription*, natsMsg* msg, void*) {
                  natsConnection_PublishString(nc, natsMsg_GetReply(msg), kReply.c_str());
                  natsMsg_Destroy(msg);
                },
                nullptr),
            NATS_OK);
  // Waits until the server has processed the subscription. The request goes out on another
  // connection, so without the flush it could arrive first and find no responder.
  natsConnection_Flush((*responder)->raw());

  auto conn = natsutil::Connection::Connect(options);
  ASSERT_TRUE(conn.ok());
  // Calls the collector directly with true, since the route does not ask this server version for
  // user information.
  auto info = CollectAccountInfo(*conn, true, logging::Logger());
  ASSERT_TRUE(info.ok()) << info.error().message();
  // Taken after the reply and before the conversion, because the conversion is what adds the
  // remaining time to the current time.
  auto before = std::chrono::system_clock::now();
  Json dto = Json::parse(AccountInfoWithUserInfoToDTO(*info).dump());
  const Json& user = dto["user_info"];
  EXPECT_EQ(user["account"], "APP");
  EXPECT_EQ(user["user_id"], "app");
  EXPECT_EQ(user["permissions"]["publish"]["allow"], Json::array({"orders.>"}));
  // The reply has an empty deny list for publish, no allow list for subscribe and no responses. In
  // the result these keys are left out, not sent as empty lists or null.
  EXPECT_FALSE(user["permissions"]["publish"].contains("deny"));
  EXPECT_FALSE(user["permissions"]["subscribe"].contains("allow"));
  EXPECT_FALSE(user["permissions"].contains("responses"));
  // One hour from now, to the second, in local time with its offset.
  std::string expires = user["expires"];
  // Takes off the time that has passed since before, so the result is again before plus one hour.
  // With before at 12:00:00 and this call at 12:00:02, it asks for 59 minutes 58 seconds from now,
  // which is 13:00:00.
  std::string want_a =
      ConvertDurationToString(std::chrono::hours(1) - (std::chrono::system_clock::now() - before));
  // Sixteen characters run up to the minute, as in 2026-12-14T13:00, so seconds and offset are not
  // compared here.
  EXPECT_EQ(expires.substr(0, 16), want_a.substr(0, 16));
  EXPECT_TRUE(dto["account_info"].is_object());

  // An error object in the reply: no user information and no failure.
  natsSubscription_Unsubscribe(sub);
  natsSubscription_Destroy(sub);
  ASSERT_EQ(natsConnection_Subscribe(
                &sub, (*responder)->raw(), "$SYS.REQ.USER.INFO",
                [](natsConnection* nc, natsSubscription*, natsMsg* msg, void*) {
                  natsConnection_PublishString(nc, natsMsg_GetReply(msg),
                                               R"({"error":{"code":500,"description":"nope"}})");
                  natsMsg_Destroy(msg);
                },
                nullptr),
            NATS_OK);
  // One flush covers both the removal of the old subscription and the new one, so the next request
  // can only meet the error reply.
  natsConnection_Flush((*responder)->raw());
  info = CollectAccountInfo(*conn, true, logging::Logger());
  ASSERT_TRUE(info.ok());
  EXPECT_FALSE(info->user_info);

  // Nobody answers: the request fails.
  natsSubscription_Unsubscribe(sub);
  natsSubscription_Destroy(sub);
  // Makes sure the server has dropped the subscription; otherwise the old responder might still
  // answer the next request.
  natsConnection_Flush((*responder)->raw());
  info = CollectAccountInfo(*conn, true, logging::Logger());
  ASSERT_FALSE(info.ok());
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(info.error().message().rfind("cannot get user info: ", 0), 0u) << info.error().message();
}

// Checks the helpers without a server. In the version table, parts that are missing or not numeric
// do not rule support out: "2", "" and "2.x.1" count as supported. Parts are compared as numbers,
// so "2.09" has minor 9, which is below 10.
TEST(AccountInfoViewTest, UserInfoSupportAndDurations) {
  struct Case {
    const char* version;
    bool supported;
  } cases[] = {{"2.10.0", true},  {"2.11.1", true}, {"3.0.0", true}, {"2", true},      {"", true},
               {"2.9.25", false}, {"1.2.0", false}, {"2.x.1", true}, {"+2.+10", true}, {"2.09", false}};
  for (const auto& c : cases) EXPECT_EQ(IsUserInfoSupported(c.version), c.supported) << c.version;

  // Zero means no time limit and gives an empty text rather than the current time; the ttl check
  // below relies on the same rule.
  EXPECT_EQ(ConvertDurationToString(std::chrono::nanoseconds(0)), "");
  std::string text = ConvertDurationToString(std::chrono::hours(1));
  std::time_t t = std::time(nullptr) + 3600;
  std::tm local{};
  localtime_r(&t, &local);
  char prefix[32];
  std::strftime(prefix, sizeof prefix, "%Y-%m-%dT%H:%M", &local);
  EXPECT_EQ(text.substr(0, 16), prefix);
  // Date and time take 19 characters, as in 2026-12-14T13:05:06. A zero offset adds Z, giving 20;
  // any other adds six such as +02:00, giving 25. There are no fractions of a second.
  EXPECT_EQ(text.size(), local.tm_gmtoff == 0 ? 20u : 25u) << text;

  // A response permission without a time limit keeps an empty ttl; an
  // account without tiers has tiers null.
  AccountInfoWithUserInfo info;
  info.user_info = Json::parse(R"({"user":"u","account":"A","permissions":{"responses":{"max":1,"ttl":0}}})");
  info.account_info = Json::parse(R"({"memory":1,"storage":2,"streams":3,"consumers":4,"limits":{}})");
  auto dto = AccountInfoWithUserInfoToDTO(info);
  EXPECT_EQ(dto["user_info"]["permissions"]["responses"]["ttl"], "");
  EXPECT_EQ(dto["user_info"]["permissions"]["responses"]["max"], 1);
  EXPECT_TRUE(dto["user_info"]["permissions"]["publish"].is_null());
  EXPECT_FALSE(dto["user_info"].contains("expires"));
  EXPECT_TRUE(dto["account_info"]["tiers"].is_null());
  // The account's own figures stand at the top level of the server's JSON but are nested under
  // tier in the result. Named tiers, as in the next case, keep their names as keys.
  EXPECT_EQ(dto["account_info"]["tier"]["streams"], 3);
  info.account_info = Json::parse(R"({"tiers":{"R1":{"memory":5,"limits":{"max_streams":2}}}})");
  dto = AccountInfoWithUserInfoToDTO(info);
  EXPECT_EQ(dto["account_info"]["tiers"]["R1"]["memory"], 5);
  EXPECT_EQ(dto["account_info"]["tiers"]["R1"]["limits"]["max_streams"], 2);
}

}  // namespace
}  // namespace zorv::accountinfo
