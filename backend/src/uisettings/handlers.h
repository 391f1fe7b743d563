// The HTTP handlers of the UI settings; routes.cc binds them to paths.
#pragma once

#include "httputil/http.h"
#include "logging/logger.h"
#include "uisettings/settings_store.h"
#include "uisettings/view_state_store.h"

namespace zorv::uisettings {

// Serves all six endpoints from one object that holds the two stores and the logger. It has no
// members for a single request, so whatever belongs to one must stay in the method's locals.
class Handlers {
 public:
  // The stores are moved in and owned here, but StorageService holds a reference to the datastore,
  // which must outlive this object.
  Handlers(StorageService settings, ViewStateStorageService view_states, logging::Logger log)
      : settings_(std::move(settings)), view_states_(std::move(view_states)), log_(std::move(log)) {}

  void GetGlobalSetting(httputil::ResponseWriter& w, httputil::Request& r);
  void SetGlobalSetting(httputil::ResponseWriter& w, httputil::Request& r);
  void GetConnectionSetting(httputil::ResponseWriter& w, httputil::Request& r);
  void SetConnectionSetting(httputil::ResponseWriter& w, httputil::Request& r);
  void GetViewState(httputil::ResponseWriter& w, httputil::Request& r);
  void SetViewState(httputil::ResponseWriter& w, httputil::Request& r);

 private:
  StorageService settings_;
  ViewStateStorageService view_states_;
  logging::Logger log_;
};

}  // namespace zorv::uisettings
