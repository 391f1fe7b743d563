/*
 * Answers the HTTP requests that list, create, import, check, rename and delete collections.
 * Handlers with input first check the path id, query or body and answer bad input at once; the
 * work itself is done by s.collections, and its result becomes JSON or an empty 204. Errors from
 * the service are logged and sent as technical errors, except conflicts on create and import,
 * which keep their own message and kind. A handler must return after sending an answer, since each
 * request gets one response.
 */
#include "httputil/json_decode.h"
#include "httputil/respond.h"
#include "testingclient/handlers.h"
#include "testingclient/request_checks.h"

namespace zorv::testingclient {
namespace {

using Json = nlohmann::ordered_json;

// Used for creating and for importing; an import reads abs_dir and ignores name.
struct CreateCollectionRequest {
  std::string name;
  std::string abs_dir;
};

struct RenameCollectionRequest {
  std::string name;
  bool update_yaml_file = false;
};

// The decoder gathers problems across the calls, so its status is read once at the end. Empty
// fields are not refused here but by the handlers, which can name the missing field.
base::Result<CreateCollectionRequest> DecodeCreate(const Json& body) {
  httputil::JsonDecoder decoder;
  CreateCollectionRequest request;
  if (decoder.IsObject(body, "CreateCollectionRequest")) {
    decoder.String(body, "name", "", request.name);
    decoder.String(body, "abs_dir", "", request.abs_dir);
  }
  if (!decoder.status().ok()) return decoder.status().error();
  return request;
}

base::Result<RenameCollectionRequest> DecodeRename(const Json& body) {
  httputil::JsonDecoder decoder;
  RenameCollectionRequest request;
  if (decoder.IsObject(body, "RenameCollectionRequest")) {
    decoder.String(body, "name", "", request.name);
    // This key is camelCase, unlike abs_dir in the other body; clients send it in this spelling.
    // The field starts as false, so the file is left alone unless the client asks.
    decoder.Bool(body, "updateYamlFile", "", request.update_yaml_file);
  }
  if (!decoder.status().ok()) return decoder.status().error();
  return request;
}

// Returns void, which lets a handler answer and leave with one "return SendPlain400(...)".
void SendPlain400(ResponseWriter& w, std::string_view text) {
  httputil::SendPlainError(w, text, base::ErrorKind::kInvalidArgument);
}

Json IdAnswer(const std::string& id) { return Json{{"id", id}}; }

// Stored texts have bounds; a longer one is the client's mistake.
constexpr size_t kMaxNameBytes = 256;
constexpr size_t kMaxFolderBytes = 4096;

// Answers 400 and returns false when a text is too long.
bool WithinLimits(ResponseWriter& w, const std::string& name, const std::string& abs_dir) {
  // size() counts bytes, not characters: 100 characters of three UTF-8 bytes each make 300 and are
  // refused, while exactly 256 bytes pass. Callers without one of the two texts pass "", which is
  // within both limits.
  if (name.size() > kMaxNameBytes) {
    SendPlain400(w, "name is longer than " + std::to_string(kMaxNameBytes) + " bytes");
    return false;
  }
  if (abs_dir.size() > kMaxFolderBytes) {
    SendPlain400(w, "abs_dir is longer than " + std::to_string(kMaxFolderBytes) + " bytes");
    return false;
  }
  return true;
}

}  // namespace

void DeleteAllCollections(const Services& s, ResponseWriter& w, Request& r) {
  if (auto status = s.collections->DeleteAllCollections(); !status.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "could not delete all collections", status.error());
  }
  // 204 carries no body, so nothing may be written after it.
  w.WriteHeader(204);
}

void GetCollections(const Services& s, ResponseWriter& w, Request& r) {
  auto collections = s.collections->GetCollections();
  if (!collections.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "could not get collections", collections.error());
  }
  // Starting from an array makes an empty store answer [] and not null.
  Json list = Json::array();
  for (const CollectionWithFileInfo& info : *collections) list.push_back(CollectionWithFileInfoToJson(info));
  httputil::SendJSON(w, list);
}

void CreateCollection(const Services& s, ResponseWriter& w, Request& r) {
  auto request = httputil::DecodeBody(w, r, DecodeCreate);
  // DecodeBody is given w to answer a bad body itself; sending anything more here would be a
  // second answer.
  if (!request.ok()) return;
  if (request->name.empty()) return SendPlain400(w, "missing required field: name");
  if (request->abs_dir.empty()) return SendPlain400(w, "missing required field: abs_dir");
  if (!WithinLimits(w, request->name, request->abs_dir)) return;
  auto id = s.collections->CreateCollection(request->abs_dir, request->name);
  if (!id.ok()) {
    s.log.Error("could not create collection",
                {{"name", request->name}, {"abs_dir", request->abs_dir}, logging::Err(id.error())});
    // A conflict is something the client can act on, so its message goes out unwrapped and with
    // its own kind. Other failures are sent as technical errors with context. Both have been
    // logged above.
    if (IsCollectionConflict(id.error())) {
      return httputil::SendPlainError(w, id.error().message(), id.error().kind());
    }
    httputil::SendTechnicalError(w, base::Error::Wrap("could not create collection", id.error()));
    return;
  }
  s.log.Info("created collection", {{"name", request->name}, {"abs_dir", request->abs_dir}, {"collection_id", *id}});
  httputil::SendJSON(w, IdAnswer(*id));
}

void ImportCollection(const Services& s, ResponseWriter& w, Request& r) {
  auto request = httputil::DecodeBody(w, r, DecodeCreate);
  if (!request.ok()) return;
  if (request->abs_dir.empty()) return SendPlain400(w, "missing required field: abs_dir");
  // The name in the body plays no part in an import, so only the folder's length is checked.
  if (!WithinLimits(w, "", request->abs_dir)) return;
  auto id = s.collections->ImportCollection(request->abs_dir);
  if (!id.ok()) {
    s.log.Error("could not import collection", {{"abs_dir", request->abs_dir}, logging::Err(id.error())});
    if (IsCollectionConflict(id.error())) {
      return httputil::SendPlainError(w, id.error().message(), id.error().kind());
    }
    httputil::SendTechnicalError(w, base::Error::Wrap("could not import collection", id.error()));
    return;
  }
  s.log.Info("imported collection", {{"abs_dir", request->abs_dir}, {"collection_id", *id}});
  httputil::SendJSON(w, IdAnswer(*id));
}

void CheckCollectionPath(const Services& s, ResponseWriter& w, Request& r) {
  auto checked = r.NameQuery("path");
  if (!checked.ok()) return SendPlain400(w, checked.error().message());
  const std::string& path = *checked;
  if (path.empty()) return SendPlain400(w, "missing required query parameter: path");
  auto check = s.collections->CheckDirForCollection(path);
  if (!check.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "could not check directory for collection", check.error(),
                                              {{"path", path}});
  }
  Json answer = Json::object();
  answer["exists"] = check->exists;
  if (!check->name.empty()) answer["name"] = check->name;
  bool already_in_db = false;
  // The store is asked only when a configuration file was found. A folder without one answers
  // {"exists": false, "already_in_db": false}, even if the store has a record of it.
  if (check->exists) {
    // collection_id is sent only together with already_in_db = true; a lookup that fails for any
    // reason leaves the flag false.
    if (auto stored = s.collections->GetCollectionByAbsDir(path); stored.ok()) {
      answer["collection_id"] = stored->id;
      already_in_db = true;
    }
  }
  answer["already_in_db"] = already_in_db;
  httputil::SendJSON(w, answer);
}

void GetCollection(const Services& s, ResponseWriter& w, Request& r) {
  auto id = NormalizeUuid(r.PathParam("collectionID"));
  if (!id.has_value()) {
    s.log.Warn("could not parse collectionID", {{"collectionID", r.PathParam("collectionID")}});
    // A malformed id gives kNotFound here, while DeleteCollection and RenameCollection answer 400
    // for it; clients see the difference.
    httputil::SendPlainError(w, "missing collectionID", base::ErrorKind::kNotFound);
    return;
  }
  auto collection = s.collections->GetCollection(*id);
  if (!collection.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "could not get collection", collection.error());
  }
  httputil::SendJSON(w, CollectionWithFileInfoToJson(*collection));
}

void DeleteCollection(const Services& s, ResponseWriter& w, Request& r) {
  auto id = NormalizeUuid(r.PathParam("collectionID"));
  if (!id.has_value()) return SendPlain400(w, "missing collectionID");
  // The normalised form of the id goes to the store and the log, not the spelling in the path.
  if (auto status = s.collections->DeleteCollection(*id); !status.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "could not delete collection", status.error());
  }
  s.log.Info("deleted collection", {{"collectionID", *id}});
  w.WriteHeader(204);
}

void RenameCollection(const Services& s, ResponseWriter& w, Request& r) {
  auto id = NormalizeUuid(r.PathParam("collectionID"));
  if (!id.has_value()) {
    s.log.Warn("could not parse collectionID", {{"collectionID", r.PathParam("collectionID")}});
    return SendPlain400(w, "invalid collectionID");
  }
  auto request = httputil::DecodeBody(w, r, DecodeRename);
  if (!request.ok()) return;
  if (request->name.empty()) return SendPlain400(w, "missing required field: name");
  if (!WithinLimits(w, request->name, "")) return;
  // One set of fields serves both log lines, so success and failure can be matched; the failure
  // path copies it before adding the error.
  const logging::Fields fields = {
      {"collectionID", *id}, {"name", request->name}, {"updateYamlFile", request->update_yaml_file}};
  if (auto status = s.collections->RenameCollection(*id, request->name, request->update_yaml_file); !status.ok()) {
    logging::Fields with_error = fields;
    with_error.push_back(logging::Err(status.error()));
    s.log.Error("could not rename collection", with_error);
    httputil::SendTechnicalError(w, base::Error::Wrap("could not rename collection", status.error()));
    return;
  }
  s.log.Info("renamed collection", fields);
  w.WriteHeader(204);
}

}  // namespace zorv::testingclient
