/*
 * Serves the testing client's settings over HTTP: one handler sends the stored record, the other
 * decodes a request body, stores it and replies with what the service then reads back.
 * DecodeSettings runs as part of decoding the body, so a wrong shape or an overlong ID ends the
 * request before the settings service is touched.
 */
#include "httputil/json_decode.h"
#include "httputil/respond.h"
#include "testingclient/handlers.h"
#include "testingclient/request_checks.h"

namespace zorv::testingclient {
namespace {

// A collection ID; anything much longer is not one.
constexpr size_t kMaxSelectedIdBytes = 256;

base::Result<TestingClientSettings> DecodeSettings(const nlohmann::ordered_json& body) {
  httputil::JsonDecoder decoder;
  TestingClientSettings settings;
  if (decoder.IsObject(body, "settings")) {
    decoder.String(body, "selected_collection_id", "", settings.selected_collection_id);
  }
  if (!decoder.status().ok()) return decoder.status().error();
  // Counts bytes, not characters, and the limit itself passes: 256 bytes are accepted, 257
  // refused.
  if (settings.selected_collection_id.size() > kMaxSelectedIdBytes) {
    return base::Error("selected_collection_id is too long", base::ErrorKind::kInvalidArgument);
  }
  return settings;
}

}  // namespace

void GetTestingClientSettings(const Services& s, ResponseWriter& w, Request& r) {
  auto settings = s.settings->GetSettings();
  if (!settings.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "could not get testing client settings", settings.error());
  }
  httputil::SendJSON(w, SettingsToJson(*settings));
}

void UpdateTestingClientSettings(const Services& s, ResponseWriter& w, Request& r) {
  auto decoded = httputil::DecodeJSONBody(r, DecodeSettings);
  if (!decoded.ok()) {
    s.log.Warn("could not decode testing client settings");
    // The reply is the same for a wrong type and an overlong ID; the decoder's own message is
    // neither logged nor sent.
    httputil::SendPlainError(w, "invalid request body", base::ErrorKind::kInvalidArgument);
    return;
  }
  TestingClientSettings& settings = *decoded;
  if (auto status = s.settings->UpdateSettings(&settings); !status.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "could not update testing client settings", status.error(),
                                              {{"selectedCollectionID", settings.selected_collection_id}});
  }
  // Read in a transaction of its own, so the reply can already show a later update made by another
  // request.
  auto stored = s.settings->GetSettings();
  if (!stored.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "could not get updated settings", stored.error());
  }
  httputil::SendJSON(w, SettingsToJson(*stored));
}

}  // namespace zorv::testingclient
