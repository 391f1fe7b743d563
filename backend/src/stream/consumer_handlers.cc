/*
 * Answers the HTTP routes for a stream's consumers. A handler takes its target from the path,
 * decodes the body if the route has one, calls the ConsumerService and turns the result into an
 * answer: JSON for reads, creations, copies and dry runs, a bare 204 for the other changes.
 * Service failures are logged and sent as technical errors. Each answer ends its handler, so an
 * early return has to follow every refusal or error, or a second answer would be written.
 */
#include "stream/consumer_handlers.h"

#include <string>

#include "feature/subject_names.h"
#include "httputil/json_decode.h"
#include "httputil/respond.h"

namespace zorv::stream {
namespace {

using httputil::Request;
using httputil::ResponseWriter;
using natsutil::NameKind;

// What the path addresses. ListConsumers, CreateConsumer and CreateDryRun do not use the consumer
// member.
struct Target {
  std::string connection_id;
  std::string stream;
  std::string consumer;
};

Target TargetOf(const Request& r) {
  // The values must follow the member order of Target; all three are strings, so the compiler
  // would not notice a swap.
  return {r.PathParam("connectionID"), r.PathParam("name"), r.PathParam("consumerName")};
}

void SendNoContent(ResponseWriter& w) { w.WriteHeader(204); }

// A name the configuration gives the consumer, refused when too long.
bool RefusedLongConsumerName(ResponseWriter& w, const Target& t, const WireJson& config) {
  // ConsumerNameOf falls back to the durable name, so a configuration that sets just durable_name
  // is checked as well. On true the refusal has gone to the client and the caller must return.
  return feature::RefusedLongNames(w, {{NameKind::kStream, t.stream}, {NameKind::kConsumer, ConsumerNameOf(config)}});
}

}  // namespace

void ListConsumers(ConsumerService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const Target t = TargetOf(r);
  auto handles = service.GetStreamConsumers(r.ctx, t.connection_id, t.stream);
  if (!handles.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to get stream consumers", handles.error(),
                                              {{"stream", t.stream}});
  }
  // Starts as an array so that a stream without consumers answers [] and not null.
  ViewJson list = ViewJson::array();
  for (const ConsumerHandle& handle : *handles) {
    // One consumer that cannot be converted fails the whole request. Nothing has been sent by
    // then, because the list goes out in one piece after the loop.
    auto view = service.ConsumerView(handle);
    if (!view.ok()) {
      return httputil::LogAndSendTechnicalError(w, log, "failed to convert consumer to dto", view.error(),
                                                {{"stream", t.stream}});
    }
    list.push_back(std::move(*view));
  }
  httputil::SendJSON(w, list);
}

void GetConsumer(ConsumerService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const Target t = TargetOf(r);
  auto handle = service.GetStreamConsumer(r.ctx, t.connection_id, t.stream, t.consumer);
  if (!handle.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to get stream consumers", handle.error(),
                                              {{"stream", t.stream}});
  }
  // The handle found above is turned into the view in a second step that can fail on its own,
  // hence the separate error text.
  auto view = service.ConsumerView(*handle);
  if (!view.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to convert consumer to dto", view.error(),
                                              {{"stream", t.stream}});
  }
  httputil::SendJSON(w, *view);
}

void CreateConsumer(ConsumerService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const Target t = TargetOf(r);
  auto body = httputil::DecodeBody(w, r, DecodeConsumerConfigRequest);
  // DecodeBody received the writer and deals with the client's answer itself, so a failure is only
  // logged here.
  if (!body.ok()) return log.Error("failed to read json", {logging::Err(body.error())});
  // Must come before the service call, which moves the configuration out of body; after that its
  // name can no longer be read.
  if (RefusedLongConsumerName(w, t, body->config)) return;
  auto created = service.CreateStreamConsumer(r.ctx, t.connection_id, t.stream, std::move(body->config));
  if (!created.ok()) return httputil::LogAndSendTechnicalError(w, log, "failed to create consumer", created.error());
  // The name is taken from the consumer the service returned, not from the request.
  httputil::SendJSON(w, ViewJson{{"name", created->name}});
}

void UpdateConsumer(ConsumerService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const Target t = TargetOf(r);
  auto body = httputil::DecodeBody(w, r, DecodeConsumerConfigRequest);
  if (!body.ok()) return log.Error("failed to read json", {logging::Err(body.error())});
  // The consumer to change is the one named in the path; the body supplies its new configuration,
  // which is moved and not needed afterwards.
  if (base::Status failed =
          service.UpdateStreamConsumer(r.ctx, t.connection_id, t.stream, t.consumer, std::move(body->config));
      !failed.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to update consumer", failed.error());
  }
  SendNoContent(w);
}

void DuplicateConsumer(ConsumerService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const Target t = TargetOf(r);
  auto new_name = httputil::DecodeBody(w, r, DecodeConsumerDuplicateRequest);
  if (!new_name.ok()) return log.Error("failed to read json", {logging::Err(new_name.error())});
  // Checks the name meant for the copy, which comes from the body; the path names the consumer
  // that is copied.
  if (feature::RefusedLongNames(w, {{NameKind::kStream, t.stream}, {NameKind::kConsumer, *new_name}})) return;
  auto copy = service.DuplicateStreamConsumer(r.ctx, t.connection_id, t.stream, t.consumer, *new_name);
  if (!copy.ok()) return httputil::LogAndSendTechnicalError(w, log, "failed to duplicate consumer", copy.error());
  httputil::SendJSON(w, ViewJson{{"name", copy->name}});
}

// Takes the same steps as CreateConsumer, including the name check, but answers with the
// configuration the service worked out.
void CreateDryRun(ConsumerService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const Target t = TargetOf(r);
  auto body = httputil::DecodeBody(w, r, DecodeConsumerConfigRequest);
  if (!body.ok()) return log.Error("failed to read json for consumer dry run", {logging::Err(body.error())});
  if (RefusedLongConsumerName(w, t, body->config)) return;
  auto config = service.CreateStreamConsumerDryRun(r.ctx, t.connection_id, t.stream, std::move(body->config));
  if (!config.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to perform consumer create dry run", config.error());
  }
  // The form texts can be sent back as input: "by_start_time" is accepted by the decoder, while
  // the display text "By Start Time" would become the fallback "all".
  httputil::SendJSON(w, ViewJson{{"config", ConsumerConfigToDTO(*config, PolicyTexts::kForm)}});
}

void UpdateDryRun(ConsumerService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const Target t = TargetOf(r);
  auto body = httputil::DecodeBody(w, r, DecodeConsumerConfigRequest);
  if (!body.ok()) return log.Error("failed to read json for consumer update dry run", {logging::Err(body.error())});
  auto configs = service.UpdateStreamConsumerDryRun(r.ctx, t.connection_id, t.stream, t.consumer, body->config);
  if (!configs.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to perform consumer update dry run", configs.error());
  }
  // Both configurations go through the same conversion, so a client can compare them key by key.
  // The original comes first because the keys keep their insertion order.
  ViewJson answer;
  answer["original_config"] = ConsumerConfigToDTO(configs->original_config, PolicyTexts::kForm);
  answer["merged_config"] = ConsumerConfigToDTO(configs->merged_config, PolicyTexts::kForm);
  httputil::SendJSON(w, answer);
}

void DeleteConsumer(ConsumerService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const Target t = TargetOf(r);
  if (base::Status failed = service.DeleteStreamConsumer(r.ctx, t.connection_id, t.stream, t.consumer);
      !failed.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to delete the consumer", failed.error());
  }
  SendNoContent(w);
}

void PauseConsumer(ConsumerService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const Target t = TargetOf(r);
  // An unreadable body is a technical error here, unlike the other routes.
  auto until = httputil::DecodeJSONBody(r, DecodePauseRequest);
  if (!until.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to parse pause consumer request", until.error());
  }
  // The decoded value is itself optional: a body without pause_until passes nullopt on to the
  // service instead of being refused here.
  if (base::Status failed = service.PauseStreamConsumer(r.ctx, t.connection_id, t.stream, t.consumer, *until);
      !failed.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to pause the consumer", failed.error());
  }
  SendNoContent(w);
}

// Needs no body, since the path alone says which consumer to resume.
void ResumeConsumer(ConsumerService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const Target t = TargetOf(r);
  if (base::Status failed = service.ResumeStreamConsumer(r.ctx, t.connection_id, t.stream, t.consumer);
      !failed.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to resume the consumer", failed.error());
  }
  SendNoContent(w);
}

}  // namespace zorv::stream
