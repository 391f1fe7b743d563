// The one reading of JetStream API answers: a garbled answer is told by its
// kind, the server's own errors by their text and code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "connection/jsm.h"

namespace zorv::connection {
namespace {

TEST(DecodeApiReplyTest, FailuresCarryKindTextAndCode) {
  const std::string long_text(300, 'x');
  const struct {
    const char* name;
    std::string data;
    base::ErrorKind kind;
    std::string text;
    int code;
  } cases[] = {
      {"not JSON", "<html>", base::ErrorKind::kBadReply, "invalid JetStream API reply: <html>", 0},
      {"empty", "", base::ErrorKind::kBadReply, "invalid JetStream API reply: ", 0},
      {"JSON but no object", "[1]", base::ErrorKind::kBadReply, "invalid JetStream API reply: [1]", 0},
      {"long garbage is cut", long_text, base::ErrorKind::kBadReply,
       "invalid JetStream API reply: " + long_text.substr(0, 200), 0},
      {"server error", R"({"error":{"code":404,"err_code":10059,"description":"stream not found"}})",
       base::ErrorKind::kInternal, "stream not found (10059)", 10059},
      {"server error without err_code", R"({"error":{"code":503,"description":"busy"}})",
       base::ErrorKind::kInternal, "busy (0)", 503},
      {"server error without description", R"({"error":{"err_code":10037}})", base::ErrorKind::kInternal,
       "unknown JetStream API error (10037)", 10037},
      {"server error of odd types", R"({"error":{"err_code":"x","description":7}})", base::ErrorKind::kInternal,
       "unknown JetStream API error (0)", 0},
      // The garbled-reply text inside a server's error is the server's error.
      {"server error that reads like garbage",
       R"({"error":{"code":500,"err_code":10999,"description":"invalid JetStream API reply"}})",
       base::ErrorKind::kInternal, "invalid JetStream API reply (10999)", 10999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = DecodeApiReply(c.data);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind(), c.kind);
    EXPECT_EQ(reply.error().message(), c.text);
    EXPECT_EQ(JetStreamErrorCode(reply.error()), c.code);
  }
}

TEST(DecodeApiReplyTest, AnswersAreTheirObject) {
  for (const char* data : {R"({"type":"io.nats.jetstream.api.v1.account_info_response","streams":2})",
                           R"({"error":null,"total":0})", R"({"error":"text","total":0})"}) {
    auto reply = DecodeApiReply(data);
    ASSERT_TRUE(reply.ok()) << data << ": " << reply.error().message();
    EXPECT_EQ(*reply, nlohmann::json::parse(data));
  }
}

}  // namespace
}  // namespace zorv::connection
