/*
 * Handles the two requests that start a manifest run. Both normalize the collection ID, check the
 * remaining input and pass connection, collection, path and manifest text to the orchestrator's
 * StartManifest, which gives the ID of the run. The unsaved form takes its parameters from the
 * query and the manifest from the body; the saved form takes a JSON object and passes no text.
 * Checks run in a fixed order and the first failure answers the request, so the order decides
 * which error a client sees.
 */
#include "testingclient/run_handlers.h"

#include "errutil/control_characters.h"
#include "httputil/json_decode.h"
#include "httputil/respond.h"
#include "testingclient/request_checks.h"

namespace zorv::testingclient {
namespace {

using httputil::Request;
using httputil::ResponseWriter;

// Requests the run routes refuse are answered as technical errors.
void RefuseRequest(ResponseWriter& w, std::string text) {
  httputil::SendTechnicalError(w, base::Error(std::move(text)));
}

// Why a text is not a UUID, in the words of the usual parser.
std::string UuidFormatError(std::string_view text) {
  const size_t n = text.size();
  // The four lengths are those of the hyphenated, braced, URN and plain-digit forms. A text of 3
  // characters gives "invalid UUID length: 3", while 36 characters with a wrong one among them
  // give the format error.
  if (n != 36 && n != 38 && n != 45 && n != 32) return "invalid UUID length: " + std::to_string(n);
  return "invalid UUID format";
}

// What DecodeRunSpec takes from the body of a saved run.
struct RunSpecRequest {
  std::string connection_id;  // normalized; empty when absent
  std::string relative_path;
};

// The connection ID is checked as soon as it is read; the relative path is
// checked by the handler (empty, control characters).
base::Result<RunSpecRequest> DecodeRunSpec(const nlohmann::ordered_json& body) {
  httputil::JsonDecoder decoder;
  RunSpecRequest request;
  if (decoder.IsObject(body, "RunSpecRequest")) {
    // An absent connection ID is let through and stays empty. One that is present but empty goes
    // through NormalizeUuid and is refused with length 0.
    if (httputil::JsonDecoder::Field(body, "connection_id") != nullptr) {
      std::string text;
      decoder.FreeText(body, "connection_id", "", text);
      // Checked before the text is parsed, so that a field the decoder refused is reported as such
      // and not as a malformed UUID.
      if (!decoder.status().ok()) return decoder.status().error();
      auto id = NormalizeUuid(text);
      if (!id) return base::Error(UuidFormatError(text), base::ErrorKind::kInvalidArgument);
      request.connection_id = *id;
    }
    decoder.FreeText(body, "relative_path", "", request.relative_path);
  }
  if (!decoder.status().ok()) return decoder.status().error();
  return request;
}

}  // namespace

// Expects connectionID and relativePath in the query and the manifest as the raw body, and answers
// 201 with the run's ID under "runId".
void RunUnsavedManifest(RunServices& s, ResponseWriter& w, Request& r) {
  const std::string raw_collection = r.PathParam("collectionID");
  auto collection_id = NormalizeUuid(raw_collection);
  if (!collection_id) {
    s.log.Warn("could not parse collectionID URL parameter", {{"collectionID", raw_collection}});
    return RefuseRequest(w, "invalid collection ID format: " + raw_collection);
  }
  const std::string raw_connection = r.Query("connectionID");
  if (raw_connection.empty()) {
    s.log.Warn("connectionID URL parameter is missing");
    return RefuseRequest(w, "connectionID URL parameter is required");
  }
  auto connection_id = NormalizeUuid(raw_connection);
  if (!connection_id) {
    s.log.Warn("could not parse connectionID URL parameter", {{"connectionID", raw_connection}});
    return RefuseRequest(w, "invalid connection ID format: " + raw_connection);
  }
  // A refusal by NameQuery is answered as a validation error, unlike the other input checks here,
  // which go through RefuseRequest.
  auto checked_path = r.NameQuery("relativePath");
  if (!checked_path.ok()) return httputil::SendValidationError(w, checked_path.error());
  const std::string& relative_path = *checked_path;
  if (relative_path.empty()) {
    s.log.Warn("relativePath query parameter is missing or empty");
    return RefuseRequest(w, "relativePath query parameter is required and cannot be empty");
  }
  const std::string& body = r.body;
  if (body.empty()) {
    s.log.Warn("request body for unsaved manifest is empty");
    return RefuseRequest(w, "request body cannot be empty; expecting YAML manifest data");
  }
  // The body is handed over as it came; nothing in this handler parses it as YAML.
  auto run_id = s.orchestrator->StartManifest({*connection_id, *collection_id, relative_path, body});
  if (!run_id.ok()) {
    s.log.Error("failed to start unsaved manifest", {logging::Err(run_id.error()),
                                                     {"collectionID", *collection_id},
                                                     {"connectionID", *connection_id},
                                                     {"relativePath", relative_path}});
    return httputil::SendTechnicalError(w, run_id.error());
  }
  nlohmann::ordered_json answer;
  answer["runId"] = *run_id;
  httputil::SendJSONStatus(w, answer, 201);
}

// Expects a JSON body with relative_path and, optionally, connection_id. The answer is the bare
// run ID as a JSON value, not an object as for an unsaved run, so clients read the two
// differently.
void RunSavedManifest(RunServices& s, ResponseWriter& w, Request& r) {
  const std::string raw_collection = r.PathParam("collectionID");
  auto collection_id = NormalizeUuid(raw_collection);
  if (!collection_id) return RefuseRequest(w, "invalid collection ID: " + UuidFormatError(raw_collection));
  auto request = httputil::DecodeBody(w, r, DecodeRunSpec);
  if (!request.ok()) return;
  const std::string& connection_id = request->connection_id;
  const std::string& relative_path = request->relative_path;
  if (relative_path.empty()) return RefuseRequest(w, "relative_path cannot be empty");
  // The path comes from the body here and so has not passed NameQuery, which makes a separate
  // check for control characters necessary.
  if (base::Status checked = errutil::CheckNoControlCharacters("relative_path", relative_path); !checked.ok()) {
    return httputil::SendValidationError(w, checked.error());
  }
  // The connection ID may be empty at this point and is passed on as it is. The last value, where
  // the unsaved form puts the manifest text, is left empty.
  auto run_id = s.orchestrator->StartManifest({connection_id, *collection_id, relative_path, ""});
  if (!run_id.ok()) {
    return httputil::SendTechnicalError(w, base::Error::Wrap("failed to start manifest", run_id.error()));
  }
  httputil::SendJSON(w, nlohmann::ordered_json(*run_id));
}

}  // namespace zorv::testingclient
