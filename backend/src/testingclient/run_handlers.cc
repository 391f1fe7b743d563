#include "testingclient/run_handlers.h"

#include "errutil/control_characters.h"
#include "httputil/respond.h"
#include "testingclient/request_checks.h"

namespace zorv::testingclient {
namespace {

using httputil::Request;
using httputil::ResponseWriter;

void Fail(ResponseWriter& w, std::string text) { httputil::SendTechnicalError(w, base::Error(std::move(text))); }

// Why a text is not a UUID, in the words of the usual parser.
std::string UuidFormatError(std::string_view text) {
  const size_t n = text.size();
  if (n != 36 && n != 38 && n != 45 && n != 32) return "invalid UUID length: " + std::to_string(n);
  return "invalid UUID format";
}

}  // namespace

void RunUnsavedManifest(RunServices& s, ResponseWriter& w, Request& r) {
  const std::string raw_collection = r.PathParam("collectionID");
  auto collection_id = NormalizeUuid(raw_collection);
  if (!collection_id) {
    s.log.Warn("could not parse collectionID URL parameter", {{"collectionID", raw_collection}});
    return Fail(w, "invalid collection ID format: " + raw_collection);
  }
  const std::string raw_connection = r.Query("connectionID");
  if (raw_connection.empty()) {
    s.log.Warn("connectionID URL parameter is missing");
    return Fail(w, "connectionID URL parameter is required");
  }
  auto connection_id = NormalizeUuid(raw_connection);
  if (!connection_id) {
    s.log.Warn("could not parse connectionID URL parameter", {{"connectionID", raw_connection}});
    return Fail(w, "invalid connection ID format: " + raw_connection);
  }
  auto checked_path = r.NameQuery("relativePath");
  if (!checked_path.ok()) return httputil::SendValidationError(w, checked_path.error());
  const std::string& relative_path = *checked_path;
  if (relative_path.empty()) {
    s.log.Warn("relativePath query parameter is missing or empty");
    return Fail(w, "relativePath query parameter is required and cannot be empty");
  }
  const std::string& body = r.body;
  if (body.empty()) {
    s.log.Warn("request body for unsaved manifest is empty");
    return Fail(w, "request body cannot be empty; expecting YAML manifest data");
  }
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

void RunSavedManifest(RunServices& s, ResponseWriter& w, Request& r) {
  const std::string raw_collection = r.PathParam("collectionID");
  auto collection_id = NormalizeUuid(raw_collection);
  if (!collection_id) return Fail(w, "invalid collection ID: " + UuidFormatError(raw_collection));
  auto body = httputil::ReadJSON(w, r);
  if (!body.ok()) return;
  std::string connection_id;
  std::string relative_path;
  if (body->is_object()) {
    if (auto it = body->find("connection_id"); it != body->end() && !it->is_null()) {
      const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
      auto id = NormalizeUuid(text);
      if (!id) {
        return httputil::SendPlainError(w, UuidFormatError(text), base::ErrorKind::kInvalidArgument);
      }
      connection_id = *id;
    }
    if (auto it = body->find("relative_path"); it != body->end() && it->is_string())
      relative_path = it->get<std::string>();
  }
  if (relative_path.empty()) return Fail(w, "relative_path cannot be empty");
  if (base::Status checked = errutil::CheckNoControlCharacters("relative_path", relative_path); !checked.ok()) {
    return httputil::SendValidationError(w, checked.error());
  }
  auto run_id = s.orchestrator->StartManifest({connection_id, *collection_id, relative_path, ""});
  if (!run_id.ok()) {
    return httputil::SendTechnicalError(w, base::Error::Wrap("failed to start manifest", run_id.error()));
  }
  httputil::SendJSON(w, nlohmann::ordered_json(*run_id));
}

}  // namespace zorv::testingclient
