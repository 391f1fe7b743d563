/*
 * HTTP handlers that create, save, read and check the manifests of a collection. Saving, reading
 * and checking begin with Target, which turns the request into a collection folder and a relative
 * path, while creation takes the path and kind from a JSON body. Those three also share
 * ValidateAndUnmarshal: reading and checking send its result back, and saving uses it to decide
 * whether and in what form to write. A helper that is handed the response writer and fails has
 * dealt with the answer, so its caller just returns.
 */
#include <sys/stat.h>

#include <filesystem>

#include "base/rfc3339.h"
#include "httputil/json_decode.h"
#include "httputil/respond.h"
#include "platform/env.h"
#include "testingclient/collection_config.h"
#include "testingclient/collection_path.h"
#include "testingclient/file_write.h"
#include "testingclient/handlers.h"
#include "testingclient/request_checks.h"
#include "testingclient/validation.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A hint for editors that use the YAML language server. The path is relative and climbs two
// folders, so it depends on how deep the manifest lies.
constexpr std::string_view kManifestSchemaComment =
    "# yaml-language-server: $schema=../../schema/testingclient_manifest.json";

struct CreateManifestRequest {
  std::string kind;
  std::string relative_path;
};

// Both fields are read only from an object body, and one status check after the reads covers the
// shape of the body and the fields together.
base::Result<CreateManifestRequest> DecodeCreateManifest(const Json& body) {
  httputil::JsonDecoder decoder;
  CreateManifestRequest request;
  if (decoder.IsObject(body, "CreateManifestRequest")) {
    decoder.String(body, "kind", "", request.kind);
    decoder.String(body, "relative_path", "", request.relative_path);
  }
  if (!decoder.status().ok()) return decoder.status().error();
  return request;
}

// The two parts are kept unjoined, because the functions that touch the disk take both and check
// that the path stays inside dir.
struct ManifestTarget {
  std::string dir;
  std::string relative_path;
};

// The collection ID check, the relativePath check and the collection
// lookup; answers the request when one fails.
std::optional<ManifestTarget> Target(const Services& s, ResponseWriter& w, const Request& r) {
  auto id = CollectionIdParam(s, w, r);
  if (!id.has_value()) return std::nullopt;
  auto relative = RelativePathParam(w, r);
  if (!relative.has_value()) return std::nullopt;
  // The collection is looked up last, so a malformed ID or path is answered without that work.
  auto dir = CollectionDir(s, w, *id);
  if (!dir.has_value()) return std::nullopt;
  return ManifestTarget{*dir, *relative};
}

// A clean manifest is written out again below the schema line; anything
// else, and a manifest YAML cannot carry unchanged, is kept as it came.
std::string SavedContent(const ValidateAndUnmarshalResult& result, const std::string& raw) {
  auto rewritten = RewrittenManifestText(result);
  // Without a rewritten text the raw body is returned untouched, and no schema line is added to
  // it.
  if (!rewritten.has_value()) return raw;
  return std::string(kManifestSchemaComment) + "\n\n" + *rewritten;
}

}  // namespace

// Normalises the ID before the body is decoded, then leaves the checks on kind and the writing to
// the creator service. Success is a bare 201 without a body.
void CreateManifest(const Services& s, ResponseWriter& w, Request& r) {
  const std::string raw_id = r.PathParam("collectionID");
  auto id = NormalizeUuid(raw_id);
  if (!id.has_value()) {
    httputil::SendTechnicalError(w, base::Error("invalid collection ID: invalid UUID " + raw_id));
    return;
  }
  auto request = httputil::DecodeBody(w, r, DecodeCreateManifest);
  if (!request.ok()) return;
  if (auto status = s.manifest_creator->CreateManifest(*id, request->relative_path, request->kind); !status.ok()) {
    httputil::SendTechnicalError(w, base::Error::Wrap("failed to create manifest", status.error()));
    return;
  }
  w.WriteHeader(201);
}

// Runs every refusal that needs no write first, then makes folders, checks the path again and
// replaces the file under its lock. The answer carries the new modification time and the text that
// was stored.
void SaveManifest(const Services& s, ResponseWriter& w, Request& r) {
  auto target = Target(s, w, r);
  if (!target.has_value()) return;
  auto path = ResolveInside(*s.env, target->dir, target->relative_path);
  if (!path.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "failed to read manifest", path.error(),
                                              {{"filePath", target->relative_path}});
  }
  // A path that cleans down to nothing names no file within the collection folder, so it is turned
  // away before any write.
  if (CleanRelativePath(target->relative_path)->empty()) {
    httputil::SendTechnicalError(w, base::Error("relative path is required", base::ErrorKind::kInvalidArgument));
    return;
  }
  // The configuration file lies in the same folder tree as the manifests, and overwriting it with
  // one would damage the collection. This is answered as a validation error, unlike the technical
  // errors around it.
  if (base::Status refused = RefuseConfigurationFileTarget(*s.env, target->dir, target->relative_path);
      !refused.ok()) {
    s.log.Warn("refused to save a manifest over the collection's configuration file",
               {{"filePath", target->relative_path}});
    return httputil::SendValidationError(w, refused.error());
  }
  ValidateAndUnmarshalResult result = ValidateAndUnmarshal(*s.env, r.body, target->dir, target->relative_path);
  // Only text that does not parse or yields no manifest record blocks the save. Other findings in
  // the result do not, so an unfinished manifest can still be stored.
  if (!result.is_yaml_parsable || !result.manifest) {
    // The first message that is not empty wins: the general error, then the YAML parse error, then
    // the fixed text.
    std::string message = !result.general_error.empty()      ? result.general_error
                          : !result.yaml_parse_error.empty() ? result.yaml_parse_error
                                                             : "manifest is not YAML parsable or has critical "
                                                               "structural errors; not saved.";
    s.log.Error(message, {{"filePath", target->relative_path}});
    httputil::SendTechnicalError(w, base::Error(message, base::ErrorKind::kInvalidArgument));
    return;
  }
  platform::Env& env = *s.env;
  if (auto made = env.CreateDirectories(path->parent_path()); !made.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "failed to create directory",
                                              base::Error("mkdir: " + platform::CauseOf(made.error())),
                                              {{"directory", path->parent_path().string()}});
  }
  // A folder made on the way must not have become a link out.
  auto checked = ResolveInside(env, target->dir, target->relative_path);
  if (!checked.ok()) return httputil::LogAndSendTechnicalError(w, s.log, "failed to write manifest", checked.error());
  const std::string content = SavedContent(result, r.body);
  // Held until the function returns, so the look at the old file, the replacement and the final
  // Stat form one step for anyone taking the same lock. The modification time in the answer then
  // belongs to this write.
  FileLocks::Held held = s.file_locks->Lock(*checked);
  auto existing = env.Stat(*checked);
  // The write replaces the file, so the permissions of an existing one are passed on explicitly; a
  // new file gets 0644.
  const mode_t mode = existing.ok() ? static_cast<mode_t>(existing->permissions) : 0644;
  if (auto status = WriteFileReplacing(*checked, content, mode, *s.temp_files, env); !status.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "failed to write manifest", status.error());
  }
  auto info = env.Stat(*checked);
  // By now the content is already on disk; an error here means only that its modification time
  // could not be read.
  if (!info.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "failed to get file info after saving", info.error());
  }
  Json answer = Json::object();
  answer["mod_time"] = base::FormatRfc3339(info->modified);
  // This can differ from the request body when SavedContent rewrote it, so the client receives the
  // stored text.
  answer["saved_manifest"] = content;
  httputil::SendJSON(w, answer);
}

// A manifest with schema or parse errors is still answered as JSON with those findings; only
// failing to read the file counts as an error.
void ReadManifest(const Services& s, ResponseWriter& w, Request& r) {
  auto target = Target(s, w, r);
  if (!target.has_value()) return;
  auto content = ReadFileInside(*s.env, target->dir, target->relative_path);
  if (!content.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "failed to read manifest", content.error(),
                                              {{"filePath", target->relative_path}});
  }
  httputil::SendJSON(
      w, ValidationResultToJson(ValidateAndUnmarshal(*s.env, *content, target->dir, target->relative_path)));
}

// Gives the same answer as ReadManifest, but for the text in the request body, and writes nothing.
// The target supplies the folder and path the text is judged against.
void ValidateManifest(const Services& s, ResponseWriter& w, Request& r) {
  auto target = Target(s, w, r);
  if (!target.has_value()) return;
  httputil::SendJSON(w,
                     ValidationResultToJson(ValidateAndUnmarshal(*s.env, r.body, target->dir, target->relative_path)));
}

}  // namespace zorv::testingclient
