/*
 * Answers the HTTP requests for settings and view states by calling the two stores and turning
 * their results into a status and a body. Setting writes take their text from ReadSettingValue and
 * setting reads end in SendSettingValue, while view states pass through the JSON converters. Each
 * error path returns right after its answer, since the success answer further down would otherwise
 * go to the same response.
 */
#include "uisettings/handlers.h"

#include <optional>

#include "httputil/json_decode.h"
#include "httputil/respond.h"
#include "uisettings/dto.h"

namespace zorv::uisettings {

namespace {

using httputil::Request;
using httputil::ResponseWriter;

// A setting value: one JSON string and a line feed.
void SendSettingValue(ResponseWriter& w, const std::string& value) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(200);
  w.Write(SettingValueText(value) + "\n");
}

// The value of the body; an empty body is an empty value. On failure the
// request has been answered 400.
std::optional<std::string> ReadSettingValue(ResponseWriter& w, const Request& r,
                                            const logging::Logger& log) {
  // A body of white space alone is no JSON document and would fail to decode, so it is caught
  // first: a PUT with just a line feed stores the empty text.
  if (r.body.find_first_not_of(" \t\r\n") == std::string::npos) return std::string();
  auto value = httputil::DecodeBody(w, r, SettingValueFromJSON);
  if (!value.ok()) {
    log.Error("Could not decode request body", {logging::Err(value.error())});
    return std::nullopt;
  }
  return *value;
}

}  // namespace

void Handlers::GetGlobalSetting(ResponseWriter& w, Request& r) {
  auto value = settings_.GetGlobalSetting(r.PathParam("key"));
  if (!value.ok()) {
    // An absent value is an ordinary outcome, so it is answered without an error in the log.
    if (value.error().Is(base::ErrorKind::kNotFound)) {
      httputil::SendPlainError(w, value.error().message(), base::ErrorKind::kNotFound);
      return;
    }
    log_.Error("Could not get global setting", {logging::Err(value.error())});
    httputil::SendPlainError(w, value.error().message(), base::ErrorKind::kInternal);
    return;
  }
  SendSettingValue(w, *value);
}

void Handlers::SetGlobalSetting(ResponseWriter& w, Request& r) {
  auto value = ReadSettingValue(w, r, log_);
  // This tests the optional and not the text: an empty text still gets stored, and only a body
  // that failed to decode, which already has its answer, stops here.
  if (!value) return;
  if (base::Status status = settings_.SetGlobalSetting(r.PathParam("key"), *value); !status.ok()) {
    log_.Error("Could not set global setting", {logging::Err(status.error())});
    httputil::SendPlainError(w, status.error().message(), base::ErrorKind::kInternal);
    return;
  }
  w.WriteHeader(200);
}

void Handlers::GetConnectionSetting(ResponseWriter& w, Request& r) {
  const std::string connection_id = r.PathParam("connectionID");
  const std::string key = r.PathParam("key");
  auto value = settings_.GetConnectionSetting(connection_id, key);
  // The fields stay empty on success, so the one debug line below serves both outcomes and is
  // written before the error paths return.
  logging::Fields fields;
  if (!value.ok()) fields.push_back(logging::Err(value.error()));
  log_.Debug("Getting connection setting " + key + " for connection " + connection_id, fields);
  if (!value.ok()) {
    if (value.error().Is(base::ErrorKind::kNotFound)) {
      httputil::SendPlainError(w, value.error().message(), base::ErrorKind::kNotFound);
      return;
    }
    log_.Error("Could not get connection setting", {logging::Err(value.error())});
    httputil::SendPlainError(w, value.error().message(), base::ErrorKind::kInternal);
    return;
  }
  SendSettingValue(w, *value);
}

void Handlers::SetConnectionSetting(ResponseWriter& w, Request& r) {
  auto value = ReadSettingValue(w, r, log_);
  if (!value) return;
  if (base::Status status = settings_.SetConnectionSetting(r.PathParam("connectionID"),
                                                  r.PathParam("key"), *value); !status.ok()) {
    log_.Error("Could not set connection setting", {logging::Err(status.error())});
    httputil::SendPlainError(w, status.error().message(), base::ErrorKind::kInternal);
    return;
  }
  w.WriteHeader(200);
}

void Handlers::GetViewState(ResponseWriter& w, Request& r) {
  auto state = view_states_.GetViewState(r.PathParam("connectionID"));
  if (!state.ok()) {
    const base::Error& error = state.error();
    // An unreadable record (kDataLoss) is logged here although the client gets the same "not
    // found" as for an absent one, so the log is where the two can be told apart.
    if (!error.Is(base::ErrorKind::kNotFound)) {
      log_.Error("failed to get view state", {logging::Err(error)});
    }
    // Only an absent or unreadable record is "not found": the web UI then
    // starts an empty workspace, which must not replace a saved one that a
    // database failure merely hid.
    base::ErrorKind kind = base::ErrorKind::kInternal;
    if (error.Is(base::ErrorKind::kNotFound) || error.Is(base::ErrorKind::kDataLoss)) {
      kind = base::ErrorKind::kNotFound;
    }
    httputil::SendPlainError(w, error.message(), kind);
    return;
  }
  httputil::SendJSON(w, ViewStateToJson(*state));
}

void Handlers::SetViewState(ResponseWriter& w, Request& r) {
  auto state = httputil::DecodeBody(w, r, ViewStateFromJson);
  // DecodeBody has already sent the answer on failure, so this branch only logs.
  if (!state.ok()) {
    log_.Error("failed to decode view state", {logging::Err(state.error())});
    return;
  }
  state->connection_id.clear();  // the route's ID is set again on reading
  // The record is chosen by the ID in the path; an ID in the body has no say in which connection
  // is written.
  if (base::Status status = view_states_.SetViewState(r.PathParam("connectionID"), *state); !status.ok()) {
    log_.Error("failed to set view state", {logging::Err(status.error())});
    httputil::SendPlainError(w, status.error().message(), base::ErrorKind::kInternal);
    return;
  }
  w.WriteHeader(200);
}

}  // namespace zorv::uisettings
