#include "globalsettings/routes.h"

#include "globalsettings/service.h"
#include "httputil/respond.h"
#include "platform/user_environment.h"

namespace zorv::globalsettings {
namespace {

using httputil::Request;
using httputil::ResponseWriter;

// A missing record (only possible when the database was changed from
// outside) answers the defaults.
GlobalSettingsDTO AnswerOf(const std::optional<GlobalSettings>& settings) {
  if (settings) return GlobalSettingsToDTO(*settings);
  GlobalSettings defaults;
  defaults.windows_shell = kDefaultWindowsShell;
  return GlobalSettingsToDTO(defaults);
}

void GetGlobalSettings(const Service& service, ResponseWriter& w) {
  auto settings = service.Get();
  if (!settings.ok()) return httputil::SendTechnicalError(w, settings.error());
  httputil::SendJSON(w, ToJSON(AnswerOf(*settings)));
}

void UpdateGlobalSettings(const Service& service, ResponseWriter& w, Request& r) {
  auto body = httputil::ReadJSON(w, r);
  if (!body.ok()) return;
  auto dto = GlobalSettingsDTOFromJSON(*body);
  if (!dto.ok()) return httputil::SendPlainError(w, dto.error().message(), 400);
  if (auto status = service.Save(GlobalSettingsDTOToModel(*dto))) return httputil::SendTechnicalError(w, *status);
  GetGlobalSettings(service, w);
}

void GetShellInfo(ResponseWriter& w, Request& r) {
  auto environment = platform::GetUserEnvironment();
  if (!environment.ok()) return httputil::SendTechnicalError(w, environment.error());
  httputil::SendJSON(w, environment->shell_path);
}

}  // namespace

base::Status Start(datastore::Datastore& ds, httputil::Router& api, const logging::Logger& log) {
  auto service = Service::New(ds, log);
  if (!service.ok()) {
    log.Error("Failed to initialize global settings service", {logging::Err(service.error())});
    return base::Error::Wrap("failed to initialize global settings service", service.error());
  }
  api.Get("/global_settings", [service = *service](ResponseWriter& w, Request&) { GetGlobalSettings(service, w); });
  api.Put("/global_settings",
          [service = *service](ResponseWriter& w, Request& r) { UpdateGlobalSettings(service, w, r); });
  api.Get("/global_settings/shell_info", GetShellInfo);
  return base::Ok();
}

}  // namespace zorv::globalsettings
