/*
 * Answers the routes that read and replace the global settings and the one that reports the user's
 * shell. Reading and replacing end in the same answer, built from what the service reads back. The
 * shell route uses no stored settings and asks the platform instead.
 */
#include "globalsettings/routes.h"

#include "globalsettings/dto.h"
#include "httputil/json_decode.h"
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
  // Only the shell gets a default here; the binary path is left as a new record has it.
  GlobalSettings defaults;
  defaults.windows_shell = kDefaultWindowsShell;
  return GlobalSettingsToDTO(defaults);
}

void GetGlobalSettings(const Service& service, ResponseWriter& w, Request&) {
  auto settings = service.Get();
  if (!settings.ok()) return httputil::SendTechnicalError(w, settings.error());
  httputil::SendJSON(w, ToJSON(AnswerOf(*settings)));
}

void UpdateGlobalSettings(const Service& service, ResponseWriter& w, Request& r) {
  auto dto = httputil::DecodeBody(w, r, GlobalSettingsDTOFromJSON);
  if (!dto.ok()) return;
  // Replaces the whole record: a key missing from the body is stored as empty, not kept from
  // before.
  if (base::Status status = service.Save(GlobalSettingsDTOToModel(*dto)); !status.ok()) {
    return httputil::SendTechnicalError(w, status.error());
  }
  // Reads the record again instead of echoing the body, so a shell saved as empty is answered as
  // the default shell.
  GetGlobalSettings(service, w, r);
}

void GetShellInfo(ResponseWriter& w, Request& r) {
  auto environment = platform::GetUserEnvironment();
  if (!environment.ok()) return httputil::SendTechnicalError(w, environment.error());
  httputil::SendJSON(w, environment->shell_path);
}

}  // namespace

void AddRoutes(feature::Routes& routes, const Service& service) {
  routes.Add({
      {"GET", "/api/global_settings", feature::Bind(GetGlobalSettings, service)},
      {"PUT", "/api/global_settings", feature::Bind(UpdateGlobalSettings, service)},
      {"GET", "/api/global_settings/shell_info", feature::Bind(GetShellInfo)},
  });
}

}  // namespace zorv::globalsettings
