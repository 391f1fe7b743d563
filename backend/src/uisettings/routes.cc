#include "uisettings/routes.h"

#include <memory>

#include "uisettings/handlers.h"

namespace zorv::uisettings {

void AddRoutes(feature::Routes& routes, StorageService settings,
               ViewStateStorageService view_states, const logging::Logger& log) {
  auto h = std::make_shared<Handlers>(std::move(settings), std::move(view_states), log);
  auto bind = [h](void (Handlers::*method)(httputil::ResponseWriter&, httputil::Request&)) {
    return [h, method](httputil::ResponseWriter& w, httputil::Request& r) { ((*h).*method)(w, r); };
  };
  routes.Add({
      {"GET", "/api/ui-settings/global/{key}", bind(&Handlers::GetGlobalSetting)},
      {"PUT", "/api/ui-settings/global/{key}", bind(&Handlers::SetGlobalSetting)},
      {"GET", "/api/connections/{connectionID}/ui-settings/{key}", bind(&Handlers::GetConnectionSetting)},
      {"PUT", "/api/connections/{connectionID}/ui-settings/{key}", bind(&Handlers::SetConnectionSetting)},
      {"GET", "/api/connections/{connectionID}/view-state", bind(&Handlers::GetViewState)},
      {"PUT", "/api/connections/{connectionID}/view-state", bind(&Handlers::SetViewState)},
  });
}

}  // namespace zorv::uisettings
