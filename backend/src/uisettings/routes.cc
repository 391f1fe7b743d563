/*
 * Ties the UI settings paths and methods to the member functions of one shared Handlers object.
 */
#include "uisettings/routes.h"

#include <memory>

#include "uisettings/handlers.h"

namespace zorv::uisettings {

void AddRoutes(feature::Routes& routes, StorageService settings,
               ViewStateStorageService view_states, const logging::Logger& log) {
  // Requests arrive after this function has returned, so the bindings get a shared pointer and not
  // a reference to a local.
  auto h = std::make_shared<Handlers>(std::move(settings), std::move(view_states), log);
  // The names in braces must match the PathParam calls in the handlers, "key" and "connectionID",
  // letter for letter.
  routes.Add({
      {"GET", "/api/ui-settings/global/{key}", feature::Bind(&Handlers::GetGlobalSetting, h)},
      {"PUT", "/api/ui-settings/global/{key}", feature::Bind(&Handlers::SetGlobalSetting, h)},
      {"GET", "/api/connections/{connectionID}/ui-settings/{key}", feature::Bind(&Handlers::GetConnectionSetting, h)},
      {"PUT", "/api/connections/{connectionID}/ui-settings/{key}", feature::Bind(&Handlers::SetConnectionSetting, h)},
      {"GET", "/api/connections/{connectionID}/view-state", feature::Bind(&Handlers::GetViewState, h)},
      {"PUT", "/api/connections/{connectionID}/view-state", feature::Bind(&Handlers::SetViewState, h)},
  });
}

}  // namespace zorv::uisettings
