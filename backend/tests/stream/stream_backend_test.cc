// The consumer and per-stream settings routes of the running backend, as
// the web UI calls them, against a real nats-server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/http_client.h"
#include "support/nats_server.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;

// Takes one consumer through create, update, list and delete, then stores stream settings and
// reads them back. The steps share one stream and build on each other, so their order matters.
TEST(StreamBackendTest, ConsumerAndSettingsRoutesAreServed) {
  auto nats = NatsServer::Start();
  ASSERT_TRUE(nats.ok()) << nats.error().message();
  auto backend = BackendProcess::Start();
  ASSERT_TRUE(backend.ok()) << backend.error().message();
  HttpClient http((*backend)->port());
  // A null body, the default, goes out as empty text. A request that fails in transport is
  // recorded as a test failure and yields a default HttpResponse, so the error is not
  // dereferenced.
  const auto call = [&http](std::string_view method, const std::string& target, const Json& body = nullptr) {
    auto response = http.Request(method, target, body.is_null() ? "" : body.dump());
    EXPECT_TRUE(response.ok()) << response.error().message();
    return response.ok() ? *response : HttpResponse{};
  };

  const Json side = UserPasswordSide((*nats)->url());
  HttpResponse created = call("POST", "/api/connections", {{"name", "app"}, {"work_connection", side}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string base = "/api/connections/" + Json::parse(created.body)["id"].get<std::string>();

  natsutil::ConnectOptions options;
  options.url = (*nats)->url();
  options.has_user_password = true;
  options.user = "app";
  options.password = "app-secret";
  auto conn = natsutil::Connection::Connect(options);
  ASSERT_TRUE(conn.ok());
  // The stream is made straight on the server, so the test depends only on the routes it is about.
  connection::JetStreamManager jsm(*conn, {});
  ASSERT_TRUE(jsm.Request("STREAM.CREATE.ORDERS", Json{{"name", "ORDERS"}, {"subjects", {"orders.>"}}}).ok());

  HttpResponse consumer = call("POST", base + "/streams/ORDERS/consumers",
                               {{"config", {{"durable_name", "C"}, {"description", "first"}}}});
  ASSERT_EQ(consumer.status, 200) << consumer.body;
  // Compared as raw text, because the final newline is part of the answer.
  EXPECT_EQ(consumer.body, "{\"name\":\"C\"}\n");
  // The body carries only the description; the consumer's name comes from the path.
  EXPECT_EQ(call("PUT", base + "/streams/ORDERS/consumers/C", {{"config", {{"description", "second"}}}}).status,
            204);
  HttpResponse list = call("GET", base + "/streams/ORDERS/consumers");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(Json::parse(list.body)[0]["config"]["description"], "second");
  EXPECT_EQ(call("DELETE", base + "/streams/ORDERS/consumers/C").status, 204);
  // Without consumers the list is an empty array, not null.
  EXPECT_EQ(call("GET", base + "/streams/ORDERS/consumers").body, "[]\n");

  EXPECT_EQ(call("PUT", base + "/streams/ORDERS/settings",
                 {{"message_transformation_settings", {{"command", "jq ."}, {"override_command", true}}}})
                .status,
            204);
  HttpResponse settings = call("GET", base + "/streams/ORDERS/settings");
  ASSERT_EQ(settings.status, 200) << settings.body;
  EXPECT_EQ(Json::parse(settings.body)["message_transformation_settings"]["command"], "jq .");
  // The PUT above did not send this field, yet it must read back as false: an absent one would
  // compare as null and fail.
  EXPECT_EQ(Json::parse(settings.body)["realtime_mode_disabled"], false);
}

}  // namespace
}  // namespace zorv::testsupport
