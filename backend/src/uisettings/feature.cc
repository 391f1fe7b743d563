#include "uisettings/feature.h"

#include <memory>
#include <optional>

#include "connection/settings_bucket.h"
#include "httputil/json_fields.h"
#include "httputil/json_text.h"
#include "httputil/respond.h"
#include "uisettings/errors.h"
#include "uisettings/settings_store.h"

namespace zorv::uisettings {

namespace {

using httputil::Request;
using httputil::ResponseWriter;

// A setting value: one JSON string and a line feed.
void SendSettingValue(ResponseWriter& w, const std::string& value) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(200);
  w.Write(httputil::ToJsonText(nlohmann::ordered_json(value), /*escape_html=*/true) + "\n");
}

int StatusForInvalidConnection(const base::Error& error, int otherwise) {
  return error.Is(kInvalidConnectionKind) ? 400 : otherwise;
}

// The `value` of a SettingRequestResponse body; an empty body is an empty
// value. On failure the request has been answered 400.
std::optional<std::string> ReadSettingValue(ResponseWriter& w, const Request& r,
                                            const logging::Logger& log) {
  if (r.body.find_first_not_of(" \t\r\n") == std::string::npos) return std::string();
  auto body = httputil::ReadJSON(w, r);
  if (!body.ok()) {
    log.Error("Could not decode request body", {logging::Err(body.error())});
    return std::nullopt;
  }
  std::string error;
  std::string value;
  if (body->is_object()) {
    for (const char* name : {"key", "value"}) {
      const auto* field = httputil::FindField(*body, name);
      if (!field || field->is_null()) continue;
      if (!field->is_string()) {
        error = std::string("cannot decode ") + name + ": expected string, got " +
                (field->is_number() ? "number" : field->type_name());
        break;
      }
      if (std::string_view(name) == "value") value = field->get<std::string>();
    }
  } else if (!body->is_null()) {
    error = std::string("cannot decode setting: expected object, got ") +
            (body->is_number() ? "number" : body->type_name());
  }
  if (!error.empty()) {
    log.Error("Could not decode request body", {logging::Err(error)});
    httputil::SendPlainError(w, error, 400);
    return std::nullopt;
  }
  return value;
}

class Handlers {
 public:
  Handlers(StorageService settings, ViewStateStorageService view_states, logging::Logger log)
      : settings_(std::move(settings)), view_states_(std::move(view_states)), log_(std::move(log)) {}

  void GetGlobalSetting(ResponseWriter& w, Request& r) {
    auto value = settings_.GetGlobalSetting(r.PathParam("key"));
    if (!value.ok()) {
      if (value.error().Is(kKeyNotFoundKind)) {
        httputil::SendPlainError(w, value.error().message(), 404);
        return;
      }
      log_.Error("Could not get global setting", {logging::Err(value.error())});
      httputil::SendPlainError(w, value.error().message(), 500);
      return;
    }
    SendSettingValue(w, *value);
  }

  void SetGlobalSetting(ResponseWriter& w, Request& r) {
    auto value = ReadSettingValue(w, r, log_);
    if (!value) return;
    if (auto error = settings_.SetGlobalSetting(r.PathParam("key"), *value)) {
      log_.Error("Could not set global setting", {logging::Err(*error)});
      httputil::SendPlainError(w, error->message(), 500);
      return;
    }
    w.WriteHeader(200);
  }

  void GetConnectionSetting(ResponseWriter& w, Request& r) {
    const std::string connection_id = r.PathParam("connectionID");
    const std::string key = r.PathParam("key");
    auto value = settings_.GetConnectionSetting(connection_id, key);
    logging::Fields fields;
    if (!value.ok()) fields.push_back(logging::Err(value.error()));
    log_.Debug("Getting connection setting " + key + " for connection " + connection_id, fields);
    if (!value.ok()) {
      if (value.error().Is(kKeyNotFoundKind)) {
        httputil::SendPlainError(w, value.error().message(), 404);
        return;
      }
      log_.Error("Could not get connection setting", {logging::Err(value.error())});
      httputil::SendPlainError(w, value.error().message(),
                               StatusForInvalidConnection(value.error(), 500));
      return;
    }
    SendSettingValue(w, *value);
  }

  void SetConnectionSetting(ResponseWriter& w, Request& r) {
    auto value = ReadSettingValue(w, r, log_);
    if (!value) return;
    if (auto error = settings_.SetConnectionSetting(r.PathParam("connectionID"),
                                                    r.PathParam("key"), *value)) {
      log_.Error("Could not set connection setting", {logging::Err(*error)});
      httputil::SendPlainError(w, error->message(), StatusForInvalidConnection(*error, 500));
      return;
    }
    w.WriteHeader(200);
  }

  void GetViewState(ResponseWriter& w, Request& r) {
    auto state = view_states_.GetViewState(r.PathParam("connectionID"));
    if (!state.ok()) {
      const base::Error& error = state.error();
      if (!error.Is(kViewStateNotFoundKind)) {
        log_.Error("failed to get view state", {logging::Err(error)});
      }
      // Only an absent or unreadable record is "not found": the web UI then
      // starts an empty workspace, which must not replace a saved one that a
      // database failure merely hid.
      int status = 500;
      if (error.Is(kViewStateNotFoundKind) || error.Is(kUndecodableKind)) status = 404;
      if (error.Is(kInvalidConnectionKind)) status = 400;
      httputil::SendPlainError(w, error.message(), status);
      return;
    }
    httputil::SendJSON(w, ViewStateToJson(*state));
  }

  void SetViewState(ResponseWriter& w, Request& r) {
    auto body = httputil::ReadJSON(w, r);
    if (!body.ok()) {
      log_.Error("failed to decode view state", {logging::Err(body.error())});
      return;
    }
    auto state = ViewStateFromJson(*body);
    if (!state.ok()) {
      log_.Error("failed to decode view state", {logging::Err(state.error())});
      httputil::SendPlainError(w, state.error().message(), 400);
      return;
    }
    state->connection_id.clear();  // the route's ID is set again on reading
    if (auto error = view_states_.SetViewState(r.PathParam("connectionID"), *state)) {
      log_.Error("failed to set view state", {logging::Err(*error)});
      httputil::SendPlainError(w, error->message(), StatusForInvalidConnection(*error, 500));
      return;
    }
    w.WriteHeader(200);
  }

 private:
  StorageService settings_;
  ViewStateStorageService view_states_;
  logging::Logger log_;
};

}  // namespace

void Start(httputil::Router& api, httputil::Router& per_connection, datastore::Datastore& ds,
           const logging::Logger& log) {
  Start(api, per_connection, ds, log, connection::GetConnectionSettingsBucketForConnection);
}

void Start(httputil::Router& api, httputil::Router& per_connection, datastore::Datastore& ds,
           const logging::Logger& log, GetConnectionSettingsBucketForConnection settings_bucket) {
  StorageService settings(ds, log);
  if (auto error = settings.Init()) {
    log.Error("Could not initialize global ui settings bucket", {logging::Err(*error)});
  }
  log.Info("Starting uisettings...");
  auto handlers = std::make_shared<Handlers>(
      std::move(settings), ViewStateStorageService(ds, std::move(settings_bucket), log), log);
  auto bind = [handlers](void (Handlers::*method)(ResponseWriter&, Request&)) {
    return [handlers, method](ResponseWriter& w, Request& r) { (*handlers.*method)(w, r); };
  };
  api.Get("/ui-settings/global/{key}", bind(&Handlers::GetGlobalSetting));
  api.Put("/ui-settings/global/{key}", bind(&Handlers::SetGlobalSetting));
  per_connection.Get("/ui-settings/{key}", bind(&Handlers::GetConnectionSetting));
  per_connection.Put("/ui-settings/{key}", bind(&Handlers::SetConnectionSetting));
  per_connection.Get("/view-state", bind(&Handlers::GetViewState));
  per_connection.Put("/view-state", bind(&Handlers::SetViewState));
}

}  // namespace zorv::uisettings
