/*
 * Answers the HTTP requests that read and write one stream's settings, with connection and stream
 * name taken from the path. Service failures are logged and go out through SendTechnicalError.
 */
#include "stream/stream_settings_handlers.h"

#include "httputil/json_decode.h"
#include "httputil/respond.h"

namespace zorv::stream {
namespace {

using httputil::Request;
using httputil::ResponseWriter;

}  // namespace

void GetSettings(const StreamSettingsService& service, const logging::Logger& log, ResponseWriter& w,
                 Request& r) {
  auto settings = service.Get(r.PathParam("connectionID"), r.PathParam("name"));
  if (!settings.ok()) {
    log.Error("failed to get stream settings", {logging::Err(settings.error())});
    return httputil::SendTechnicalError(w, settings.error());
  }
  // The connection's choice is always known here.
  if (!settings->realtime_mode_disabled) settings->realtime_mode_disabled = false;
  httputil::SendJSON(w, StreamSettingsToJson(*settings, SettingsForm::kApi));
}

void UpdateSettings(const StreamSettingsService& service, const logging::Logger& log, ResponseWriter& w,
                    Request& r) {
  // DecodeBody gets the writer as well as the decoding function; on failure this handler only logs
  // and returns, so nothing is saved.
  auto settings = httputil::DecodeBody(w, r, StreamSettingsFromJson);
  if (!settings.ok()) return log.Error("failed to read json", {logging::Err(settings.error())});
  if (base::Status failed = service.Save(r.PathParam("connectionID"), r.PathParam("name"), *settings);
      !failed.ok()) {
    log.Error("failed to update stream settings", {logging::Err(failed.error())});
    return httputil::SendTechnicalError(w, failed.error());
  }
  // No body is sent: a client that wants the values as stored, with command and dir trimmed, has
  // to read them again.
  w.WriteHeader(204);
}

}  // namespace zorv::stream
