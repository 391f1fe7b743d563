/*
 * Turns the listing and inspection structs into the JSON objects sent to clients, with the larger
 * converters calling the smaller ones. Empty optional parts are left out instead of being written
 * as null or "", so a reader must take a missing key as "none".
 */
#include "base/rfc3339.h"
#include "testingclient/collection_files.h"

namespace zorv::testingclient {

using Json = nlohmann::ordered_json;

Json DirNodeToJson(const DirNode& node) {
  Json out = Json::object();
  out["name"] = node.name;
  out["relative_path"] = node.relative_path;
  out["absolute_path"] = node.absolute_path;
  return out;
}

Json FileNodeToJson(const FileNode& node) {
  Json out = Json::object();
  out["name"] = node.name;
  out["file_name"] = node.file_name;
  out["relative_path"] = node.relative_path;
  out["absolute_path"] = node.absolute_path;
  out["is_relevant_file"] = node.is_relevant_file;
  out["is_valid"] = node.is_valid;
  if (!node.validation_error.empty()) out["validation_error"] = node.validation_error;
  if (!node.kind.empty()) out["kind"] = node.kind;
  // Written even when mod_time was not set; the default value is the clock's epoch, not a null.
  out["mod_time"] = base::FormatRfc3339(node.mod_time);
  out["is_editable_in_editor"] = node.is_editable_in_editor;
  return out;
}

Json InspectResultToJson(const InspectResult& result) {
  Json out = Json::object();
  out["type"] = result.type;
  // Presence of file and dir decides what is written; type is copied and not compared with them.
  if (result.file.has_value()) out["file"] = FileNodeToJson(*result.file);
  if (result.dir.has_value()) out["dir"] = DirNodeToJson(*result.dir);
  return out;
}

Json ContentsToJson(const Contents& contents) {
  Json out = Json::object();
  // A listing with files but no folders has just the "files" key, and an empty one gives {}.
  if (!contents.folders.empty()) {
    Json folders = Json::array();
    for (const DirNode& node : contents.folders) folders.push_back(DirNodeToJson(node));
    out["folders"] = std::move(folders);
  }
  if (!contents.files.empty()) {
    Json files = Json::array();
    for (const FileNode& node : contents.files) files.push_back(FileNodeToJson(node));
    out["files"] = std::move(files);
  }
  return out;
}

}  // namespace zorv::testingclient
