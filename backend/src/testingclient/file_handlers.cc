/*
 * Answers the requests on single files of a collection: inspecting, listing, downloading and
 * saving. Each handler first reads the collection id, and the ones that open files themselves also
 * resolve the collection's folder; a helper that yields nothing ends the handler at once. Paths
 * from the client are then resolved against that folder before the disk is touched. Saving is the
 * one operation that needs a strict order: resolve, lock, check the time, replace, read the new
 * time.
 */
#include <sys/stat.h>

#include <filesystem>

#include "base/ascii.h"
#include "base/rfc3339.h"
#include "httputil/respond.h"
#include "platform/env.h"
#include "testingclient/collection_path.h"
#include "testingclient/file_write.h"
#include "testingclient/handlers.h"
#include "testingclient/request_checks.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// "attachment" with the name both plain (ASCII, quotes escaped) and
// percent-encoded as UTF-8.
std::string AttachmentDisposition(const std::string& name) {
  std::string plain;
  std::string encoded;
  for (unsigned char c : name) {
    // Control bytes, bytes from 127 up, quotes and backslashes become underscores, so nothing in
    // the name can end the quoted string or the header. The replacement is made per byte: "é.txt"
    // is five letters but six bytes in UTF-8, and gives "__.txt" here and "%C3%A9.txt" in the
    // encoded form.
    plain += (c < 32 || c >= 127 || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      encoded += '%';
      // The high four bits give the first hex digit and the low four the second: byte 0xC3 has 12
      // and 3, hence "%C3".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace

void InspectFile(const Services& s, ResponseWriter& w, Request& r) {
  auto id = CollectionIdParam(s, w, r);
  if (!id.has_value()) return;
  auto checked = RelativePathQuery(w, r);
  if (!checked.has_value()) return;
  const std::string& given = *checked;
  std::string clean = fs::path(given).lexically_normal().generic_string();
  // The collection root itself, written as "." or "a/..", becomes the empty path, which Inspect
  // refuses with its own message.
  if (clean == ".") clean.clear();
  // Normalizing first moves every step that climbs out to the front: "a/../../b" becomes "../b",
  // so looking at the start of the path is enough.
  if (fs::path(clean).is_absolute() || clean.starts_with("..")) {
    s.log.Warn("invalid relative path format provided", {{"relativePath", given}});
    httputil::SendTechnicalError(w, base::Error("invalid relative path format", base::ErrorKind::kInvalidArgument));
    return;
  }
  auto dir = CollectionDir(s, w, *id);
  if (!dir.has_value()) return;
  auto inspected = s.inspector->Inspect(*dir, clean);
  if (!inspected.ok()) {
    s.log.Warn("file inspector failed",
               {{"collectionRoot", *dir}, {"relativePath", clean}, logging::Err(inspected.error())});
    // A missing path gets a message with only the relative path; the collection's folder appears
    // in the log alone.
    if (inspected.error().Is(base::ErrorKind::kNotFound)) {
      httputil::SendTechnicalError(w, base::Error("requested path not found within the collection: " + clean));
    } else {
      httputil::SendTechnicalError(w, inspected.error());
    }
    return;
  }
  httputil::SendJSON(w, InspectResultToJson(*inspected));
}

void GetCollectionContents(const Services& s, ResponseWriter& w, Request& r) {
  auto id = CollectionIdParam(s, w, r);
  if (!id.has_value()) return;
  auto relative = RelativePathQuery(w, r);
  if (!relative.has_value()) return;
  auto contents = s.scanner->Scan(*id, *relative);
  if (!contents.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "could not scan collection", contents.error());
  }
  httputil::SendJSON(w, ContentsToJson(*contents));
}

void ReadFile(const Services& s, ResponseWriter& w, Request& r) {
  auto id = CollectionIdParam(s, w, r);
  if (!id.has_value()) return;
  auto relative = RelativePathParam(w, r);
  if (!relative.has_value()) return;
  auto dir = CollectionDir(s, w, *id);
  if (!dir.has_value()) return;
  // The content is read whole before any header is set, so that a failure can still be answered as
  // an ordinary error and not as a broken download.
  auto content = ReadFileInside(*s.env, *dir, *relative);
  if (!content.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "failed to open file", content.error(),
                                              {{"filePath", *relative}});
  }
  // Never let a client guess a type from the bytes: the content is the
  // user's file, not a page of this origin.
  w.Header().Set("Content-Type", "application/octet-stream");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  // The download is named by the last component alone: "requests/a.yaml" is offered as "a.yaml".
  w.Header().Set("Content-Disposition", AttachmentDisposition(fs::path(*relative).filename().string()));
  w.WriteHeader(200);
  w.Write(*content);
}

void SaveFile(const Services& s, ResponseWriter& w, Request& r) {
  auto id = CollectionIdParam(s, w, r);
  if (!id.has_value()) return;
  // The time and the path come as parameters because the request body is the file's new content,
  // byte for byte.
  const std::string mod_time_text = r.Query("modTime");
  if (mod_time_text.empty()) {
    httputil::SendTechnicalError(w, base::Error("modTime is required", base::ErrorKind::kInvalidArgument));
    return;
  }
  auto mod_time = base::ParseRfc3339(mod_time_text);
  if (!mod_time.ok()) {
    httputil::SendTechnicalError(w, base::Error("invalid modTime format", base::ErrorKind::kInvalidArgument));
    return;
  }
  auto relative = RelativePathParam(w, r);
  if (!relative.has_value()) return;
  // This normalized spelling is what gets resolved and what the messages show.
  const std::string clean = fs::path(*relative).lexically_normal().generic_string();
  auto dir = CollectionDir(s, w, *id);
  if (!dir.has_value()) return;

  platform::Env& env = *s.env;
  auto path = ResolveInside(env, *dir, clean);
  if (!path.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "failed to get file stat", path.error(), {{"filePath", clean}});
  }
  // From the check of the file to the modification time answered, no other
  // save of this backend changes the file: of two saves made at once from
  // the same modification time, the second sees the first one's file.
  FileLocks::Held held = s.file_locks->Lock(*path);
  // The file must be looked at after the lock is taken. A time read earlier could belong to the
  // content that another save has just replaced.
  auto info = env.Stat(*path);
  if (!info.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "failed to get file stat", info.error(), {{"filePath", clean}});
  }
  if (info->type == platform::FileType::kDirectory) {
    httputil::SendTechnicalError(w, base::Error("path " + base::Quote(clean) + " is a directory"));
    return;
  }
  // A named pipe or a device is never replaced by a file.
  if (info->type != platform::FileType::kRegular) {
    httputil::SendTechnicalError(w, base::Error("path " + base::Quote(clean) + " is not a regular file"));
    return;
  }
  // Only the exact text "true" forces the save; "1" or "TRUE" counts as no.
  const bool force_override = r.Query("forceOverride") == "true";
  // Only a strictly newer file is refused, so a client that sends back the very time it was given
  // can save. With a file changed at 10:00:05, a save based on 10:00:00 fails and one based on
  // 10:00:05 goes through. Forcing skips this check alone, not the ones on the file type above.
  if (info->modified > *mod_time && !force_override) {
    httputil::SendTechnicalError(
        w, base::Error("file " + base::Quote(clean) + " has been modified since " +
                       base::FormatRfc3339(*mod_time, base::TimeZone::kLocal, base::Fraction::kNone)));
    return;
  }
  // The new content replaces the file in one step and keeps its permission bits.
  if (auto status = WriteFileReplacing(*path, r.body, static_cast<mode_t>(info->permissions), *s.temp_files, env);
      !status.ok()) {
    return httputil::LogAndSendTechnicalError(
        w, s.log, "failed to sync file",
        base::Error::Wrap("failed to save file " + base::Quote(path->string()), status.error()), {{"filePath", clean}});
  }
  // The replacement has a modification time of its own, so it is read again while the lock is
  // still held. The client needs it as the modTime of its next save.
  auto updated = env.Stat(*path);
  if (!updated.ok()) {
    return httputil::LogAndSendTechnicalError(w, s.log, "failed to get updated file stat", updated.error());
  }
  httputil::SendJSON(w, Json{{"mod_time", base::FormatRfc3339(updated->modified)}});
}

}  // namespace zorv::testingclient
