// The JSON forms of connection records in the API. Answers never carry a
// password, token or NKey seed: they carry `has_password`, `has_token` and
// `has_nkey` instead, and URLs with their user information redacted.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "connection/connection.h"
#include "connection/contexts.h"

namespace zorv::connection {

// ConnectionDTO: id, name, valid, work_connection, sys_connection (left out
// without a sys side), stream_settings, kv_settings.
nlohmann::ordered_json ConnectionToDTO(const Connection& connection);

// NatsContextDTO of a context by name, loaded or with its load error.
nlohmann::ordered_json NatsContextToDTO(const std::string& name,
                                        const std::shared_ptr<const NatsContext>& context,
                                        const std::optional<base::Error>& error);

// Request bodies are read by the rules of httputil/json_decode.h.

// A create body (CreateConnectionDTO) as read.
struct CreateConnectionRequest {
  Connection connection;
  // The body had a work_connection object; a record needs one.
  bool has_work_connection = false;
};

// Of a side that is a context only the context fields are taken; the
// context name when it is not blank, else the file path.
base::Result<CreateConnectionRequest> CreateConnectionFromDTO(const nlohmann::ordered_json& body);

// The record of an update body (ConnectionDTO). Validity fields and loaded
// contexts of the body are not read; absent secrets read as empty.
base::Result<Connection> DTOToConnection(const nlohmann::ordered_json& body);

// The file_path of a context-file check body; absent reads as empty.
base::Result<std::string> ContextFilePathFromDTO(const nlohmann::ordered_json& body);

}  // namespace zorv::connection
