/*
 * Turns JSON request bodies into connection records and records into JSON answers. On the way in,
 * one JsonDecoder is handed through the readers of a body and its status is tested once at the
 * end, so a caller gets either a whole value or the decoder's error. A create body passes each
 * side through CreateSide, which drops fields that do not fit the kind of side, while an update
 * body keeps them as read. On the way out, secrets are replaced by has_ flags and URLs go through
 * RedactURL.
 */
#include "connection/dto.h"

#include <string_view>

#include "base/ascii.h"
#include "connection/url.h"
#include "connection/validity.h"
#include "httputil/json_decode.h"

namespace zorv::connection {
namespace {

using Json = nlohmann::ordered_json;

// Shown for a context that names no server in either url or nsc_url.
constexpr std::string_view kDefaultContextURL = "nats://127.0.0.1:4222";

// Every field of a side as the body gives it.
ConnectionDetails ReadDetails(httputil::JsonDecoder& d, const Json& j, const std::string& path) {
  ConnectionDetails side;
  d.Bool(j, "context_connection", path, side.context_connection);
  d.String(j, "context_name", path, side.context_name);
  d.String(j, "context_file_path", path, side.context_file_path);
  d.String(j, "url", path, side.url);
  d.String(j, "authentication_type", path, side.authentication_type);
  d.FreeText(j, "token", path, side.token);
  d.FreeText(j, "nkey", path, side.nkey);
  d.String(j, "creds_file_path", path, side.creds_file_path);
  // The pair stays unset when Object gives null, so a side without one differs from a side with an
  // empty username and password.
  if (const Json* pair = d.Object(j, "username_password", path)) {
    const std::string pair_path = d.Path(path, "username_password");
    UsernamePassword up;
    d.String(*pair, "username", pair_path, up.username);
    d.FreeText(*pair, "password", pair_path, up.password);
    side.username_password = std::move(up);
  }
  return side;
}

void ReadSettings(httputil::JsonDecoder& d, const Json& body, Connection& c) {
  if (const Json* stream = d.Object(body, "stream_settings", "")) {
    d.Bool(*stream, "realtime_mode_disabled", "stream_settings",
           c.stream_settings.realtime_mode_disabled);
    const std::string mt_path = "stream_settings.message_transformation_settings";
    if (const Json* mt = d.Object(*stream, "message_transformation_settings", "stream_settings")) {
      auto& t = c.stream_settings.message_transformation;
      d.String(*mt, "dir", mt_path, t.dir);
      d.FreeText(*mt, "command", mt_path, t.command);
      d.Bool(*mt, "transform_in_lists", mt_path, t.transform_in_lists);
    }
  }
  if (const Json* kv = d.Object(body, "kv_settings", "")) {
    d.Bool(*kv, "key_listing_disabled", "kv_settings", c.kv_settings.key_listing_disabled);
  }
}

// The side of a create body: URL and credentials only for a URL side.
ConnectionDetails CreateSide(const ConnectionDetails& given, bool is_work) {
  ConnectionDetails d;
  d.context_connection = given.context_connection;
  // A context side loses any URL or credentials sent with it, so secrets it does not use do not
  // reach the record.
  if (!given.context_connection) {
    d.url = given.url;
    d.authentication_type = given.authentication_type;
    d.username_password = given.username_password;
    d.token = given.token;
    d.nkey = given.nkey;
    d.creds_file_path = given.creds_file_path;
  }
  const bool name_blank = base::TrimSpace(given.context_name).empty();
  // The name wins over the file path. With name "dev" and path "/tmp/dev.json" the path is
  // dropped; with a name of two spaces the path is kept. A blank name on the work side becomes
  // empty, while on the system side it stays as given.
  if (!is_work || !name_blank) d.context_name = given.context_name;
  if (name_blank) d.context_file_path = given.context_file_path;
  return d;
}

Json DetailsToDTO(const ConnectionDetails& d) {
  Json j = Json::object();
  if (d.context_connection) j["context_connection"] = true;
  if (!d.context_name.empty()) j["context_name"] = d.context_name;
  if (!d.context_file_path.empty()) j["context_file_path"] = d.context_file_path;
  // A context that is not loaded or not valid gets no details here; its trouble shows in valid and
  // non_valid_reason.
  if (d.context_connection && d.valid && d.loaded_context) {
    j["loaded_context_details"] = NatsContextToDTO(d.context_name, d.loaded_context, std::nullopt);
  }
  j["valid"] = d.valid;
  if (!d.non_valid_reason.empty()) j["non_valid_reason"] = d.non_valid_reason;
  if (!d.authentication_type.empty()) j["authentication_type"] = d.authentication_type;
  if (!d.url.empty()) j["url"] = RedactURL(d.url);
  // Carries the username alone; that a password exists is told by has_password below.
  if (d.username_password) j["username_password"] = {{"username", d.username_password->username}};
  if (!d.creds_file_path.empty()) j["creds_file_path"] = d.creds_file_path;
  j["has_password"] = HasPassword(d);
  j["has_token"] = HasToken(d);
  j["has_nkey"] = HasNkey(d);
  return j;
}

}  // namespace

Json ConnectionToDTO(const Connection& c) {
  Json j;
  j["id"] = c.id;
  j["name"] = c.name;
  j["valid"] = c.valid;
  j["work_connection"] = DetailsToDTO(c.work_connection);
  if (c.sys_connection) j["sys_connection"] = DetailsToDTO(*c.sys_connection);
  const auto& mt = c.stream_settings.message_transformation;
  // Settings are written even at their defaults, unlike the optional fields of a side.
  j["stream_settings"] = {{"realtime_mode_disabled", c.stream_settings.realtime_mode_disabled},
                          {"message_transformation_settings",
                           {{"dir", mt.dir},
                            {"command", mt.command},
                            {"transform_in_lists", mt.transform_in_lists}}}};
  j["kv_settings"] = {{"key_listing_disabled", c.kv_settings.key_listing_disabled}};
  return j;
}

Json NatsContextToDTO(const std::string& name, const std::shared_ptr<const NatsContext>& context,
                      const std::optional<base::Error>& error) {
  Json j;
  j["name"] = name;
  std::string domain;
  if (context) {
    j["path"] = context->path;
    j["description"] = context->description;
    std::string url = !context->url.empty()       ? context->url
                      : !context->nsc_url.empty() ? context->nsc_url
                                                  : std::string(kDefaultContextURL);
    j["url"] = RedactURL(url);
    domain = context->jetstream_domain;
  } else {
    j["path"] = "";
    j["description"] = "";
    j["url"] = "";
  }
  if (!domain.empty()) j["domain"] = domain;
  // Follows from the context pointer alone; an error passed beside it adds its text but does not
  // change this.
  j["valid"] = context != nullptr;
  if (error && !error->message().empty()) j["validation_error"] = error->message();
  return j;
}

base::Result<CreateConnectionRequest> CreateConnectionFromDTO(const Json& body) {
  httputil::JsonDecoder d;
  CreateConnectionRequest request;
  Connection& c = request.connection;
  if (d.IsObject(body, "connection")) {
    d.String(body, "name", "", c.name);
    if (const Json* work = d.Object(body, "work_connection", "")) {
      // Set for an empty object too, so the caller can tell a missing work side from one without
      // fields.
      request.has_work_connection = true;
      c.work_connection = CreateSide(ReadDetails(d, *work, "work_connection"), true);
    }
    if (const Json* sys = d.Object(body, "sys_connection", "")) {
      c.sys_connection = CreateSide(ReadDetails(d, *sys, "sys_connection"), false);
    }
    ReadSettings(d, body, c);
  }
  // The reads above are not checked one by one, so the request must not be used before this test.
  if (!d.status().ok()) return d.status().error();
  return request;
}

base::Result<Connection> DTOToConnection(const Json& body) {
  httputil::JsonDecoder d;
  Connection c;
  if (d.IsObject(body, "connection")) {
    d.String(body, "id", "", c.id);
    d.String(body, "name", "", c.name);
    if (const Json* work = d.Object(body, "work_connection", "")) {
      // Taken as read, without CreateSide: a context side of an update keeps its URL and
      // credentials.
      c.work_connection = ReadDetails(d, *work, "work_connection");
    }
    if (const Json* sys = d.Object(body, "sys_connection", "")) {
      c.sys_connection = ReadDetails(d, *sys, "sys_connection");
    }
    ReadSettings(d, body, c);
  }
  if (!d.status().ok()) return d.status().error();
  return c;
}

base::Result<std::string> ContextFilePathFromDTO(const Json& body) {
  httputil::JsonDecoder d;
  std::string path;
  if (d.IsObject(body, "context file")) d.String(body, "file_path", "", path);
  if (!d.status().ok()) return d.status().error();
  return path;
}

}  // namespace zorv::connection

