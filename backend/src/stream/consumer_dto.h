// The JSON views of consumers and their request bodies. A consumer
// configuration travels in two forms: the server's own ($JS.API wire JSON,
// kept whole so that fields this code does not know survive a copy) and the
// view form of the API, with its key order, omissions and policy texts.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/error.h"

namespace zorv::stream {

using WireJson = nlohmann::json;
using ViewJson = nlohmann::ordered_json;

// How the three policies are written in a view.
enum class PolicyTexts {
  kDisplay,  // "Explicit", "By Start Time", ... (lists and details)
  kForm,     // "explicit", "by_start_time", ... (dry-run answers)
};

// Wire configuration to ConsumerConfigDTO.
ViewJson ConsumerConfigToDTO(const WireJson& config, PolicyTexts texts);

// ConsumerConfigDTO to a wire configuration. Fails on a value of the wrong
// type or out of range, with the body reader's text form
// ("cannot decode config.max_deliver: expected 64-bit integer, got string").
base::Result<WireJson> ConsumerConfigDTOToAPIConfig(const ViewJson& dto, const std::string& path = "config");

// Copies into `to` every field of `from` that ConsumerConfigDTO has no key
// for (priority groups, fields of newer servers), unless `to` has it: a
// configuration rebuilt from the view keeps what the view cannot show.
void KeepFieldsTheViewLacks(const WireJson& from, WireJson& to);

// The name a wire configuration gives its consumer: the name, else the
// durable name; "" when it gives none.
std::string ConsumerNameOf(const WireJson& config);

// A wire consumer information ($JS.API.CONSUMER.INFO) to ConsumerInfoDTO.
ViewJson ConsumerInfoToDTO(const WireJson& info);

// ConsumerDTO: the mode and display configuration from config, the state
// from info.
ViewJson ConsumerToDTO(const WireJson& config, const WireJson& info);

// Request bodies.
struct ConsumerConfigRequest {
  WireJson config;
};
// {"config": ConsumerConfigDTO}; an absent config is the empty one.
base::Result<ConsumerConfigRequest> DecodeConsumerConfigRequest(const ViewJson& body);
// {"new_name": text}
base::Result<std::string> DecodeConsumerDuplicateRequest(const ViewJson& body);
// {"pause_until": RFC 3339 time}; absent or null: the zero time (nullopt).
base::Result<std::optional<std::chrono::system_clock::time_point>> DecodePauseRequest(const ViewJson& body);

}  // namespace zorv::stream
