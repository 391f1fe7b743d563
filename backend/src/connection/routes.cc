/*
 * Turns HTTP requests about connections and NATS contexts into calls on the records and the
 * connection manager, and their results into JSON or a bare status. A handler that takes a body
 * decodes it, checks it and only then saves or judges it, returning at the first step that fails.
 * Errors take one of a few paths: a refused field is a validation error, a failed save goes
 * through FailSave, and a failed connect gets its status from FailedConnectStatus. AddRoutes
 * builds one handler object and binds it to every route, so requests share its records, manager
 * and list answer.
 */
#include "connection/routes.h"

#include <string>

#include <nlohmann/json.hpp>

#include "connection/dto.h"
#include "connection/list_answer.h"
#include "connection/status_socket.h"
#include "httputil/json_decode.h"
#include "connection/validity.h"
#include "httputil/respond.h"

namespace zorv::connection {
namespace {

using Json = nlohmann::ordered_json;

// The rules a field breaks on its own, whatever the other fields hold: its
// length, and the authentication type's list of values.
base::Status CheckFields(const Connection& record) {
  // Lengths are checked first, so a record that breaks both rules is answered with the length
  // error alone.
  if (base::Status status = CheckTextLengths(record); !status.ok()) return status;
  return CheckAuthenticationTypes(record);
}

// A connect the backend itself could not carry out (it could not start a
// thread) is its own trouble, whatever the record says: 503. A record whose
// secrets need a lost key waits for the user, as its saves do, and so does
// a server that refused or could not be reached: 412. A record that could
// not be read otherwise: 500.
int FailedConnectStatus(const ConnectResult& result) {
  // All three errors are searched before any other is judged, so kUnavailable in
  // sys_connection_error gives 503 even when general_error holds another kind.
  for (const base::Status* error :
       {&result.general_error, &result.work_connection_error, &result.sys_connection_error}) {
    if (!error->ok() && error->error().Is(base::ErrorKind::kUnavailable)) {
      return httputil::HttpStatus(base::ErrorKind::kUnavailable);
    }
  }
  // Only general_error can lead to 500. With general_error ok and work_connection_error of kind
  // kInternal, this test is false and the answer is 412.
  if (!result.general_error.ok() && !result.general_error.error().Is(base::ErrorKind::kFailedPrecondition)) {
    return httputil::HttpStatus(base::ErrorKind::kInternal);
  }
  return httputil::HttpStatus(base::ErrorKind::kFailedPrecondition);
}

// Keeps no state of a single request in its members, as one object serves all the routes. The
// records and the manager are held by reference and must outlive it.
class ConnectionHandlers {
 public:
  ConnectionHandlers(ConnectionRecords& records, ConnectionManagerControl& manager,
                     logging::Logger log, websocketutil::SocketSetup sockets)
      : records_(records), manager_(manager), log_(std::move(log)), sockets_(std::move(sockets)) {}

  void GetDiscoveredContexts(httputil::ResponseWriter& w, httputil::Request&) {
    // Starts as an array, so that finding nothing answers [] and not null.
    Json list = Json::array();
    for (const auto& found : records_.contexts().Discover()) {
      // A context's error goes into its own entry, so one bad context does not fail the whole
      // list.
      list.push_back(NatsContextToDTO(found.name, found.context, found.error));
    }
    httputil::SendJSON(w, list);
  }

  void ValidateContext(httputil::ResponseWriter& w, httputil::Request& r) {
    const std::string name = r.PathParam("name");
    auto context = records_.contexts().LoadByName(name);
    // A context that cannot be loaded is a result here, not a failed request: it is sent the same
    // way, with valid false. The error field is present either way, empty when the context is
    // valid.
    httputil::SendJSON(w, Json{{"name", name},
                               {"valid", context.ok()},
                               {"error", context.ok() ? "" : context.error().message()}});
  }

  void ValidateContextFile(httputil::ResponseWriter& w, httputil::Request& r) {
    auto path = httputil::DecodeBody(w, r, ContextFilePathFromDTO);
    if (!path.ok()) {
      // The parser's text may quote the body, secrets included: not logged.
      log_.Error("failed to read json");
      return;
    }
    // Assumes a valid file and corrects that below; unlike in ValidateContext, the error field
    // exists only when the check fails.
    Json answer{{"valid", true}};
    if (base::Status status = records_.contexts().ValidateContextFile(*path); !status.ok()) {
      answer["valid"] = false;
      answer["error"] = status.error().message();
    }
    httputil::SendJSON(w, answer);
  }

  void GetConnections(httputil::ResponseWriter& w, httputil::Request&) {
    auto records = records_.ListConnections();
    if (!records.ok()) return httputil::LogAndSendTechnicalError(w, log_, "failed to get connections", records.error());
    // The callback lets the list answer ask for a record's judgement while it builds the body.
    auto body = list_answer_.Body(*records, [this](const Connection& record) {
      return records_.JudgeListed(record);
    });
    if (!body.ok()) return httputil::SendTechnicalError(w, body.error());
    // The body is complete by now, so a failure to build it could still be answered as an error.
    // It is already serialized and shared, hence the type and status set by hand instead of
    // through SendJSON.
    w.Header().Set("Content-Type", "application/json");
    w.WriteHeader(200);
    w.WriteShared(std::move(*body));
  }

  void DeleteAllConnections(httputil::ResponseWriter& w, httputil::Request&) {
    if (base::Status status = records_.DeleteAllConnections(); !status.ok()) {
      return httputil::LogAndSendTechnicalError(w, log_, "failed to delete all connections", status.error());
    }
    w.WriteHeader(204);
  }

  void CreateConnection(httputil::ResponseWriter& w, httputil::Request& r) {
    auto request = httputil::DecodeBody(w, r, CreateConnectionFromDTO);
    if (!request.ok()) {
      // The parser's text may quote the body, secrets included: not logged.
      log_.Error("failed to read json");
      return;
    }
    // Checked apart from CheckFields, which sees only the record and not whether the request held
    // a work connection.
    if (!request->has_work_connection) {
      return httputil::LogAndSendTechnicalError(w, log_, "failed to create connection",
                                                base::Error("work connection not defined"));
    }
    // A reference, not a copy: the object checked and saved is the one logged and answered, so
    // anything the save changes in it shows in both.
    Connection& record = request->connection;
    if (base::Status status = CheckFields(record); !status.ok()) {
      return httputil::SendValidationError(w, status.error());
    }
    if (base::Status status = records_.CreateConnection(record); !status.ok()) {
      return FailSave(w, "failed to create connection", status.error());
    }
    // Only the id and name are logged, as the record may carry secrets.
    log_.Info("created connection", {{"id", record.id}, {"name", record.name}});
    // Validity is not computed here: the answer shows the stored fields.
    httputil::SendJSON(w, ConnectionToDTO(record));
  }

  void GetConnection(httputil::ResponseWriter& w, httputil::Request& r) {
    auto record = records_.GetConnectionForView(r.PathParam("connectionID"));
    if (!record.ok()) return httputil::LogAndSendTechnicalError(w, log_, "failed to get connection", record.error());
    httputil::SendJSON(w, ConnectionToDTO(*record));
  }

  void UpdateConnection(httputil::ResponseWriter& w, httputil::Request& r) {
    auto record = httputil::DecodeBody(w, r, DTOToConnection);
    if (!record.ok()) {
      // The parser's text may quote the body, secrets included: not logged.
      log_.Error("failed to read json");
      return;
    }
    // The path names the connection; a body naming another one is refused.
    const std::string id = r.PathParam("connectionID");
    // An empty id in the body is accepted. For the path id "a", a body with "" or "a" goes on,
    // while "b" is refused before anything is saved.
    if (!record->id.empty() && record->id != id) {
      base::Error err("connection id in the body does not match the connection id of the path",
                      base::ErrorKind::kInvalidArgument);
      log_.Error("failed to update connection", {logging::Err(err)});
      return httputil::SendValidationError(w, err);
    }
    // Fills in an id the body left out; it must come before the save, which gets the id only
    // through the record.
    record->id = id;
    if (base::Status status = CheckFields(*record); !status.ok()) {
      return httputil::SendValidationError(w, status.error());
    }
    if (base::Status status = records_.UpdateConnection(*record); !status.ok()) {
      return FailSave(w, "failed to update connection", status.error());
    }
    w.WriteHeader(200);
  }

  void DeleteConnection(httputil::ResponseWriter& w, httputil::Request& r) {
    if (base::Status status = records_.DeleteConnection(r.PathParam("connectionID")); !status.ok()) {
      return httputil::LogAndSendTechnicalError(w, log_, "failed to delete connection", status.error());
    }
    w.WriteHeader(204);
  }

  void Connect(httputil::ResponseWriter& w, httputil::Request& r) {
    ConnectResult result = manager_.Connect(r.PathParam("connectionID"));
    // The whole result is sent with the failure, so the client can tell the general, work and sys
    // connection errors apart, which the status alone cannot show.
    if (!result.success) return httputil::SendJSONStatus(w, ConnectResultToDTO(result), FailedConnectStatus(result));
    w.WriteHeader(204);
  }

  void Disconnect(httputil::ResponseWriter& w, httputil::Request& r) {
    if (base::Status status = manager_.Disconnect(r.PathParam("connectionID")); !status.ok()) {
      return httputil::LogAndSendTechnicalError(w, log_, "Failed to disconnect", status.error());
    }
    w.WriteHeader(204);
  }

  void ConnectionStatus(httputil::ResponseWriter& w, httputil::Request& r) {
    // Hands over the whole exchange, so nothing may be written to the response here.
    ServeConnectionStatusSocket(w, r, manager_, log_, sockets_);
  }

 private:
  // A save refused for a state the user can change (the secret key file is
  // gone while stored secrets need it) says so by its status.
  void FailSave(httputil::ResponseWriter& w, std::string_view message, const base::Error& err) {
    // Logged here because the call that sends the error is given no logger.
    log_.Error(message, {logging::Err(err)});
    httputil::SendTechnicalOrPreconditionError(w, err);
  }

  ConnectionRecords& records_;
  ConnectionManagerControl& manager_;
  logging::Logger log_;
  websocketutil::SocketSetup sockets_;
  // Lives as long as the handlers, not for one request, so all list requests go through the same
  // object.
  ConnectionListAnswer list_answer_;
};

}  // namespace

void AddRoutes(feature::Routes& routes, ConnectionRecords& records,
               ConnectionManagerControl& manager, const logging::Logger& log,
               const websocketutil::SocketSetup& sockets) {
  // Each binding below is given this pointer, which keeps the handlers alive after this function
  // returns.
  auto h = std::make_shared<ConnectionHandlers>(records, manager, log, sockets);
  using H = ConnectionHandlers;
  // The names in braces must match those the handlers pass to PathParam, "name" and
  // "connectionID". DELETE on /api/connections removes every connection, while the same method
  // with an id removes one.
  routes.Add({
      {"GET", "/api/discovered-contexts", feature::Bind(&H::GetDiscoveredContexts, h)},
      {"PUT", "/api/validate-context/{name}", feature::Bind(&H::ValidateContext, h)},
      {"PUT", "/api/validate-context-file", feature::Bind(&H::ValidateContextFile, h)},
      {"GET", "/api/connections", feature::Bind(&H::GetConnections, h)},
      {"DELETE", "/api/connections", feature::Bind(&H::DeleteAllConnections, h)},
      {"POST", "/api/connections", feature::Bind(&H::CreateConnection, h)},
      {"GET", "/api/connection-status", feature::Bind(&H::ConnectionStatus, h)},
      {"GET", "/api/connections/{connectionID}", feature::Bind(&H::GetConnection, h)},
      {"PUT", "/api/connections/{connectionID}", feature::Bind(&H::UpdateConnection, h)},
      {"DELETE", "/api/connections/{connectionID}", feature::Bind(&H::DeleteConnection, h)},
      {"PUT", "/api/connections/{connectionID}/connect", feature::Bind(&H::Connect, h)},
      {"PUT", "/api/connections/{connectionID}/disconnect", feature::Bind(&H::Disconnect, h)},
  });
}

}  // namespace zorv::connection
