#include "connection/dto.h"

#include <string_view>

#include "base/ascii.h"
#include "connection/url.h"
#include "connection/validity.h"

namespace zorv::connection {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kDefaultContextURL = "nats://127.0.0.1:4222";

base::Error WrongType(std::string_view key, const Json& value) {
  return base::Error("json: cannot unmarshal " + std::string(value.type_name()) + " into field " +
                     base::Quote(key));
}

// Readers of optional fields: absent or null leaves the target unchanged.
base::Status ReadString(const Json& j, std::string_view key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return base::Ok();
  if (!it->is_string()) return WrongType(key, *it);
  out = it->get<std::string>();
  return base::Ok();
}

base::Status ReadBool(const Json& j, std::string_view key, bool& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return base::Ok();
  if (!it->is_boolean()) return WrongType(key, *it);
  out = it->get<bool>();
  return base::Ok();
}

// The object under key, or null when absent or null.
base::Result<const Json*> ReadObject(const Json& j, std::string_view key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return static_cast<const Json*>(nullptr);
  if (!it->is_object()) return WrongType(key, *it);
  return &*it;
}

// Every field of a side as the body gives it.
base::Result<ConnectionDetails> ReadDetails(const Json& j) {
  ConnectionDetails d;
  base::Status err;
  if ((err = ReadBool(j, "context_connection", d.context_connection)) ||
      (err = ReadString(j, "context_name", d.context_name)) ||
      (err = ReadString(j, "context_file_path", d.context_file_path)) ||
      (err = ReadString(j, "url", d.url)) ||
      (err = ReadString(j, "authentication_type", d.authentication_type)) ||
      (err = ReadString(j, "token", d.token)) || (err = ReadString(j, "nkey", d.nkey)) ||
      (err = ReadString(j, "creds_file_path", d.creds_file_path))) {
    return *err;
  }
  auto pair = ReadObject(j, "username_password");
  if (!pair.ok()) return pair.error();
  if (*pair) {
    UsernamePassword up;
    if ((err = ReadString(**pair, "username", up.username)) ||
        (err = ReadString(**pair, "password", up.password))) {
      return *err;
    }
    d.username_password = std::move(up);
  }
  return d;
}

base::Status ReadSettings(const Json& body, Connection& c) {
  auto stream = ReadObject(body, "stream_settings");
  if (!stream.ok()) return stream.error();
  if (*stream) {
    if (auto err = ReadBool(**stream, "realtime_mode_disabled", c.stream_settings.realtime_mode_disabled)) {
      return err;
    }
    auto mt = ReadObject(**stream, "message_transformation_settings");
    if (!mt.ok()) return mt.error();
    if (*mt) {
      auto& t = c.stream_settings.message_transformation;
      base::Status err;
      if ((err = ReadString(**mt, "dir", t.dir)) || (err = ReadString(**mt, "command", t.command)) ||
          (err = ReadBool(**mt, "transform_in_lists", t.transform_in_lists))) {
        return err;
      }
    }
  }
  auto kv = ReadObject(body, "kv_settings");
  if (!kv.ok()) return kv.error();
  if (*kv) return ReadBool(**kv, "key_listing_disabled", c.kv_settings.key_listing_disabled);
  return base::Ok();
}

// The side of a create body: URL and credentials only for a URL side.
ConnectionDetails CreateSide(const ConnectionDetails& given, bool is_work) {
  ConnectionDetails d;
  d.context_connection = given.context_connection;
  if (!given.context_connection) {
    d.url = given.url;
    d.authentication_type = given.authentication_type;
    d.username_password = given.username_password;
    d.token = given.token;
    d.nkey = given.nkey;
    d.creds_file_path = given.creds_file_path;
  }
  const bool name_blank = base::TrimSpace(given.context_name).empty();
  if (!is_work || !name_blank) d.context_name = given.context_name;
  if (name_blank) d.context_file_path = given.context_file_path;
  return d;
}

Json DetailsToDTO(const ConnectionDetails& d) {
  Json j = Json::object();
  if (d.context_connection) j["context_connection"] = true;
  if (!d.context_name.empty()) j["context_name"] = d.context_name;
  if (!d.context_file_path.empty()) j["context_file_path"] = d.context_file_path;
  if (d.context_connection && d.valid && d.loaded_context) {
    j["loaded_context_details"] = NatsContextToDTO(d.context_name, d.loaded_context, std::nullopt);
  }
  j["valid"] = d.valid;
  if (!d.non_valid_reason.empty()) j["non_valid_reason"] = d.non_valid_reason;
  if (!d.authentication_type.empty()) j["authentication_type"] = d.authentication_type;
  if (!d.url.empty()) j["url"] = RedactURL(d.url);
  if (d.username_password) j["username_password"] = {{"username", d.username_password->username}};
  if (!d.creds_file_path.empty()) j["creds_file_path"] = d.creds_file_path;
  j["has_password"] = d.username_password.has_value() && !d.username_password->password.empty();
  j["has_token"] = !d.token.empty();
  j["has_nkey"] = !d.nkey.empty();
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
  j["valid"] = context != nullptr;
  if (error && !error->message().empty()) j["validation_error"] = error->message();
  return j;
}

base::Result<Connection> CreateConnectionFromDTO(const Json& body) {
  if (!body.is_object()) return WrongType("", body);
  Connection c;
  if (auto err = ReadString(body, "name", c.name)) return *err;
  auto work = ReadObject(body, "work_connection");
  if (!work.ok()) return work.error();
  if (!*work) return base::Error("work connection not defined", "missing_work_connection");
  auto work_side = ReadDetails(**work);
  if (!work_side.ok()) return work_side.error();
  c.work_connection = CreateSide(*work_side, true);
  auto sys = ReadObject(body, "sys_connection");
  if (!sys.ok()) return sys.error();
  if (*sys) {
    auto sys_side = ReadDetails(**sys);
    if (!sys_side.ok()) return sys_side.error();
    c.sys_connection = CreateSide(*sys_side, false);
  }
  if (auto err = ReadSettings(body, c)) return *err;
  return c;
}

base::Result<Connection> DTOToConnection(const Json& body) {
  if (!body.is_object()) return WrongType("", body);
  Connection c;
  if (auto err = ReadString(body, "id", c.id)) return *err;
  if (auto err = ReadString(body, "name", c.name)) return *err;
  auto work = ReadObject(body, "work_connection");
  if (!work.ok()) return work.error();
  if (*work) {
    auto side = ReadDetails(**work);
    if (!side.ok()) return side.error();
    c.work_connection = std::move(*side);
  }
  auto sys = ReadObject(body, "sys_connection");
  if (!sys.ok()) return sys.error();
  if (*sys) {
    auto side = ReadDetails(**sys);
    if (!side.ok()) return side.error();
    c.sys_connection = std::move(*side);
  }
  if (auto err = ReadSettings(body, c)) return *err;
  return c;
}

}  // namespace zorv::connection

