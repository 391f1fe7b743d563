// Answers of a real nats-server validated against their schemas.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <string>

#include "schemaregistry/validate.h"
#include "support/nats_server_suite.h"

namespace zorv::schemaregistry {
namespace {

// Gives each test its own client connection to the server that the base class provides, opened in
// SetUp and destroyed in TearDown.
class ServerDocumentsTest : public testsupport::NatsServerSuite {
 protected:
  void SetUp() override {
    std::string url = server_->url();
    url.insert(url.find("://") + 3, "app:app-secret@");
    ASSERT_EQ(natsConnection_ConnectTo(&nc_, url.c_str()), NATS_OK);
  }
  void TearDown() override { natsConnection_Destroy(nc_); }

  // Waits up to 5000 ms for the reply. The data is copied before the message is destroyed, because
  // natsMsg_GetData points into it. Without a reply the result is empty, which is not JSON and so
  // cannot pass validation.
  std::string Request(const std::string& subject, const std::string& body) {
    natsMsg* reply = nullptr;
    EXPECT_EQ(natsConnection_Request(&reply, nc_, subject.c_str(), body.data(), static_cast<int>(body.size()), 5000),
              NATS_OK);
    if (reply == nullptr) return "";
    std::string data(natsMsg_GetData(reply), natsMsg_GetDataLength(reply));
    natsMsg_Destroy(reply);
    return data;
  }

  static std::string Errors(const ValidationResult& result) {
    std::string out;
    for (const auto& error : result.errors) out += error + "\n";
    return out;
  }

  natsConnection* nc_ = nullptr;
};

TEST_F(ServerDocumentsTest, RealAnswersAreValidAndBrokenOnesAreNot) {
  struct Case {
    std::string schema;
    std::string subject;
    std::string body;
  };
  // The order matters: the first request creates the DOCS stream that STREAM.INFO.DOCS asks for
  // later. MISSING is never created, so its answer is an error.
  const Case cases[] = {
      {"io.nats.jetstream.api.v1.stream_create_response", "$JS.API.STREAM.CREATE.DOCS",
       R"({"name":"DOCS","subjects":["docs.>"],"storage":"memory","num_replicas":1})"},
      {"io.nats.jetstream.api.v1.account_info_response", "$JS.API.INFO", ""},
      {"io.nats.jetstream.api.v1.stream_info_response", "$JS.API.STREAM.INFO.DOCS", ""},
      {"io.nats.jetstream.api.v1.stream_names_response", "$JS.API.STREAM.NAMES", ""},
      // An error answer is the other branch of the schema's oneOf.
      {"io.nats.jetstream.api.v1.stream_info_response", "$JS.API.STREAM.INFO.MISSING", ""},
  };
  for (const auto& c : cases) {
    std::string answer = Request(c.subject, c.body);
    ValidationResult result = ValidateDocument(c.schema, answer);
    EXPECT_TRUE(result.valid) << c.subject << ": " << answer << "\n" << Errors(result);
  }

  std::string info = Request("$JS.API.INFO", "");
  // The 9 characters replaced are "memory": with quotes and colon. The old number moves to the new
  // key, so "memory":0 becomes "memory":"lots","was":0, which is still valid JSON with just one
  // wrongly typed field.
  info.replace(info.find("\"memory\":"), 9, "\"memory\":\"lots\",\"was\":");
  ValidationResult broken = ValidateDocument("io.nats.jetstream.api.v1.account_info_response", info);
  EXPECT_FALSE(broken.valid);
  bool names_memory = false;
  for (const auto& error : broken.errors) names_memory |= error.rfind("/memory: ", 0) == 0;
  EXPECT_TRUE(names_memory) << Errors(broken);
}

}  // namespace
}  // namespace zorv::schemaregistry
