/*
 * Keeps one nats.c connection and ends the benchmark when a step fails, so callers need no error
 * paths. The constructor connects, JetStream adds a context on first use, and Api passes on what
 * ApiAnswer parsed unless it holds an error.
 */
#include "raw_nats.h"

#include "fail.h"

namespace zorv::bench {

RawNats::RawNats(const std::string& url) {
  Check(natsOptions_Create(&opts_), "nats options");
  Check(natsOptions_SetURL(opts_, url.c_str()), "nats url");
  Check(natsOptions_SetUserInfo(opts_, "app", "app-secret"), "nats user");
  Check(natsConnection_Connect(&nc_, opts_), "connect to " + url);
}

RawNats::~RawNats() {
  // Reverse order of creation; js_ is still null if JetStream was never called, which nats.c
  // accepts.
  jsCtx_Destroy(js_);
  natsConnection_Destroy(nc_);
  natsOptions_Destroy(opts_);
}

jsCtx* RawNats::JetStream() {
  if (!js_) {
    jsOptions options;
    jsOptions_Init(&options);
    options.PublishAsync.StallWait = kStallWaitMs;
    Check(natsConnection_JetStream(&js_, nc_, &options), "JetStream context");
  }
  return js_;
}

nlohmann::json RawNats::ApiAnswer(const std::string& subject, const nlohmann::json& body) {
  const std::string text = body.dump();
  natsMsg* reply = nullptr;
  Check(natsConnection_Request(&reply, nc_, subject.c_str(), text.data(), static_cast<int>(text.size()), 10000),
        "request to " + subject);
  // The final false turns parse exceptions off: bad JSON gives a discarded value, tested once the
  // reply is freed.
  nlohmann::json answer =
      nlohmann::json::parse(std::string(natsMsg_GetData(reply), natsMsg_GetDataLength(reply)), nullptr, false);
  natsMsg_Destroy(reply);
  if (answer.is_discarded()) Die(subject + " answered something other than JSON");
  return answer;
}

nlohmann::json RawNats::Api(const std::string& subject, const nlohmann::json& body) {
  nlohmann::json answer = ApiAnswer(subject, body);
  if (answer.contains("error")) Die(subject + ": " + answer["error"].dump());
  return answer;
}

}  // namespace zorv::bench
