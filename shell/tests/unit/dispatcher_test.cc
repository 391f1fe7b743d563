/*
 * Feeds JSON messages to a dispatcher with small test commands and compares the reply text. It
 * covers successful replies, errors from a handler, and messages refused before any handler runs.
 */
#include "ipc/dispatcher.h"

#include <gtest/gtest.h>

namespace zorv::ipc {
namespace {

// Returns the reply as text, or an empty string if none came. The callback writes to a local
// variable, so this suits only handlers that reply before Dispatch returns.
std::string Call(const Dispatcher& d, std::string_view message, const std::string& label = "main") {
  std::string text;
  d.Dispatch(Caller{label}, message, [&](base::Result<Json> r) { text = ReplyText(r); });
  return text;
}

TEST(DispatcherTest, Replies) {
  Dispatcher d;
  d.Register("echo", [](const Caller& caller, const Json& args, Reply reply) {
    reply(Json{{"label", caller.window_label}, {"args", args}});
  });
  d.Register("typed", [](const Caller&, const Json& args, Reply reply) {
    reply(Json(args.at("n").get<int>() + 1));
  });
  d.Register("fails", [](const Caller&, const Json&, Reply reply) { reply(base::Error("went wrong")); });
  struct Case {
    const char* message;
    std::string want;
  };
  // Missing args reach the handler as an empty object, but an array is refused. The echo row with
  // "b" before "a" also fixes that keys keep the order they were sent in.
  const Case cases[] = {
      {R"({"cmd":"foo","args":{}})", R"({"ok":false,"error":"command foo not found"})"},
      {R"({"cmd":"echo","args":{"b":1,"a":2}})",
       R"({"ok":true,"value":{"label":"w1","args":{"b":1,"a":2}}})"},
      {R"({"cmd":"echo"})", R"({"ok":true,"value":{"label":"w1","args":{}}})"},
      {R"({"cmd":"typed","args":{"n":41}})", R"({"ok":true,"value":42})"},
      {R"({"cmd":"fails","args":{}})", R"({"ok":false,"error":"went wrong"})"},
      {R"(not json)", R"({"ok":false,"error":"invalid ipc message"})"},
      {R"({"args":{}})", R"({"ok":false,"error":"invalid ipc message"})"},
      {R"({"cmd":"echo","args":[1]})", R"({"ok":false,"error":"invalid ipc arguments: an object is expected"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(d, c.message, "w1"), c.want) << c.message;
}

TEST(DispatcherTest, WronglyTypedArgumentIsAnErrorReplyNotACrash) {
  Dispatcher d;
  d.Register("typed", [](const Caller&, const Json& args, Reply reply) {
    reply(Json(args.at("n").get<int>()));
  });
  std::string reply = Call(d, R"({"cmd":"typed","args":{"n":"text"}})");
  // Only the start is compared; what follows the colon describes the type mismatch and is not
  // fixed here.
  EXPECT_TRUE(reply.starts_with(R"({"ok":false,"error":"invalid arguments for typed: )")) << reply;
}

}  // namespace
}  // namespace zorv::ipc
