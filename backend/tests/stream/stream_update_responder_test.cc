// Keys a newer server stores that this code does not know survive a
// read-modify-write. nats-server 2.9 cannot hold such keys, so a test
// responder on the real server answers the JetStream API under its own
// prefix and records the update it receives.
#include <string>

#include <gtest/gtest.h>
#include <nats/nats.h>
#include <nlohmann/json.hpp>

#include "base/mutex.h"
#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "stream/config_dto.h"
#include "stream/responder_stream_service.h"
#include "support/nats_server_suite.h"

namespace zorv::stream {
namespace {

using Json = nlohmann::json;

constexpr char kUpdatePrefix[] = "RESPONDER.JS.API";

// What a newer server reports for stream NEW: two keys this code does not know.
Json NewerServerInfo(const Json& config) {
  return {{"type", "io.nats.jetstream.api.v1.stream_info_response"},
          {"config", config},
          {"created", "2026-01-01T00:00:00Z"},
          {"state", {{"messages", 0}, {"bytes", 0}, {"first_seq", 0}, {"last_seq", 0}, {"consumer_count", 0}}}};
}

Json NewerServerConfig() {
  return {{"name", "NEW"},        {"subjects", {"new.>"}}, {"retention", "limits"}, {"max_consumers", -1},
          {"max_msgs", -1},       {"max_bytes", -1},       {"max_age", 0},          {"max_msgs_per_subject", -1},
          {"max_msg_size", -1},   {"storage", "file"},     {"discard", "old"},      {"num_replicas", 1},
          {"duplicate_window", 120000000000},              {"allow_future_feature", true},
          {"future_block", {{"mode", "x"}, {"level", 3}}}};
}

struct UpdateResponder {
  base::Mutex mu;
  Json stored GUARDED_BY(mu) = NewerServerConfig();
  Json last_update GUARDED_BY(mu);
};

void AnswerUpdate(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
  auto* responder = static_cast<UpdateResponder*>(closure);
  std::string subject = natsMsg_GetSubject(msg);
  std::string data(natsMsg_GetData(msg) ? natsMsg_GetData(msg) : "", natsMsg_GetDataLength(msg));
  Json reply;
  {
    base::MutexLock lock(responder->mu);
    if (subject == std::string(kUpdatePrefix) + ".STREAM.UPDATE.NEW") {
      responder->last_update = Json::parse(data);
      responder->stored = responder->last_update;  // a newer server keeps every key
    }
    reply = NewerServerInfo(responder->stored);
  }
  natsConnection_PublishString(nc, natsMsg_GetReply(msg), reply.dump().c_str());
  natsMsg_Destroy(msg);
}

class NewerServerTestResponder : public testsupport::NatsServerSuite {
 protected:
  void SetUp() override {
    auto service = ResponderStreamService::Start(server_->url(), kUpdatePrefix, AnswerUpdate, &responder_);
    ASSERT_TRUE(service.ok()) << service.error().message();
    stream_service_ = std::move(*service);
    service_ = &stream_service_->service();
  }
  UpdateResponder responder_;
  std::unique_ptr<ResponderStreamService> stream_service_;
  StreamService* service_ = nullptr;
};

TEST_F(NewerServerTestResponder, UnknownKeysSurviveUpdateSealAndDryRun) {
  auto form = DecodeStreamConfigView(nlohmann::ordered_json::parse(
      R"({"name":"NEW","subjects":["new.>"],"description":"edited","max_msgs":9,"storage":"file","num_replicas":1})"));
  ASSERT_TRUE(form.ok());
  ASSERT_TRUE(service_->UpdateStream("c", "NEW", FormToAPIConfig(*form)).ok());
  Json sent;
  {
    base::MutexLock lock(responder_.mu);
    sent = responder_.last_update;
  }
  EXPECT_EQ(sent["allow_future_feature"], true);
  EXPECT_EQ(sent["future_block"], (Json{{"mode", "x"}, {"level", 3}}));
  EXPECT_EQ(sent["description"], "edited");
  EXPECT_EQ(sent["max_msgs"], 9);
  EXPECT_EQ(sent["max_bytes"], -1);  // 0 in the form is unlimited

  auto dry = service_->UpdateStreamDryRun("c", "NEW", StreamConfigViewToAPIConfig(*form));
  ASSERT_TRUE(dry.ok());
  EXPECT_EQ(dry->merged_config["future_block"]["level"], 3);
  EXPECT_EQ(dry->merged_config["max_bytes"], 0);  // the dry run does not normalise

  ASSERT_TRUE(service_->SealStream("c", "NEW").ok());
  base::MutexLock lock(responder_.mu);
  EXPECT_EQ(responder_.last_update["sealed"], true);
  EXPECT_EQ(responder_.last_update["allow_future_feature"], true);
  EXPECT_EQ(responder_.last_update["description"], "edited");
}

}  // namespace
}  // namespace zorv::stream
