/*
 * Translates between ObjectInfo and the JSON text of a metadata record. Encoding writes the keys
 * in a fixed order and drops empty optional ones. Decoding is lenient about missing keys, which
 * leave the field's default, but a value that cannot be converted to its field's type makes the
 * JSON library throw. DecodeMetaRecord catches that, so callers see a kDataLoss error and no
 * exception.
 */
#include "objectstore/object_info.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/json_members.h"
#include "base/rfc3339.h"
#include "objectstore/errors.h"

namespace zorv::objectstore {
namespace {

using Json = nlohmann::ordered_json;

Json OptionsJson(const ObjectMetaOptions& options) {
  // Starting from an object makes options without any content come out as {}, which ReadRecord
  // takes as present; a null would be skipped.
  Json out = Json::object();
  if (options.link) {
    Json link = {{"bucket", options.link->bucket}};
    // A link without a name points at a whole store, and reading the missing key back gives the
    // empty name again.
    if (!options.link->name.empty()) link["name"] = options.link->name;
    out["link"] = link;
  }
  if (options.max_chunk_size != 0) out["max_chunk_size"] = options.max_chunk_size;
  return out;
}

// Throws nlohmann's type error for values of the wrong type.
ObjectMetaOptions ReadOptions(const nlohmann::json& doc) {
  ObjectMetaOptions options;
  if (auto link = doc.find("link"); link != doc.end() && link->is_object()) {
    options.link = ObjectLink{base::StringMember(*link, "bucket"), base::StringMember(*link, "name")};
  }
  // An explicit null is treated like a missing key, since get would throw on it.
  if (auto size = doc.find("max_chunk_size"); size != doc.end() && !size->is_null()) {
    options.max_chunk_size = size->get<uint32_t>();
  }
  return options;
}

ObjectHeaders ReadHeaders(const nlohmann::json& doc) {
  ObjectHeaders headers;
  for (const auto& [key, values] : doc.items()) {
    auto& list = headers[key];
    // A header may hold a single string or a list of them: "a" and ["a"] both become a list with
    // one value.
    if (values.is_string()) {
      list.push_back(values.get<std::string>());
    } else {
      for (const auto& value : values) list.push_back(value.get<std::string>());
    }
  }
  return headers;
}

ObjectInfo ReadRecord(const nlohmann::json& doc) {
  ObjectInfo info;
  info.name = base::StringMember(doc, "name");
  info.description = base::StringMember(doc, "description");
  // Headers, metadata and options that are not objects are passed over without an error, unlike
  // wrongly typed values inside them.
  if (auto it = doc.find("headers"); it != doc.end() && it->is_object()) info.headers = ReadHeaders(*it);
  if (auto it = doc.find("metadata"); it != doc.end() && it->is_object()) {
    info.metadata = it->get<std::map<std::string, std::string>>();
  }
  if (auto it = doc.find("options"); it != doc.end() && it->is_object()) info.options = ReadOptions(*it);
  info.bucket = base::StringMember(doc, "bucket");
  info.nuid = base::StringMember(doc, "nuid");
  if (auto it = doc.find("size"); it != doc.end() && !it->is_null()) info.size = it->get<uint64_t>();
  if (auto it = doc.find("chunks"); it != doc.end() && !it->is_null()) info.chunks = it->get<uint32_t>();
  info.digest = base::StringMember(doc, "digest");
  if (auto it = doc.find("deleted"); it != doc.end() && !it->is_null()) info.deleted = it->get<bool>();
  // A missing or unreadable time does not fail the record; mtime then stays at the clock's epoch.
  if (auto mtime = base::ParseRfc3339(base::StringMember(doc, "mtime")); mtime.ok()) info.mtime = *mtime;
  return info;
}

}  // namespace

std::string EncodeMetaRecord(const ObjectInfo& info) {
  // Json is nlohmann's ordered variant, so the keys appear in the text in the order they are added
  // here.
  Json doc = {{"name", info.name}};
  if (!info.description.empty()) doc["description"] = info.description;
  if (!info.headers.empty()) doc["headers"] = info.headers;
  if (!info.metadata.empty()) doc["metadata"] = info.metadata;
  if (info.options) doc["options"] = OptionsJson(*info.options);
  doc["bucket"] = info.bucket;
  doc["nuid"] = info.nuid;
  doc["size"] = info.size;
  doc["mtime"] = base::FormatRfc3339(info.mtime, base::TimeZone::kUtc);
  doc["chunks"] = info.chunks;
  if (!info.digest.empty()) doc["digest"] = info.digest;
  // Written only when true, as a record without the key reads back as not deleted.
  if (info.deleted) doc["deleted"] = true;
  // By default dump throws on text that is not valid UTF-8. With replace, the bad bytes become the
  // replacement character, so such a name or description does not read back exactly.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

base::Result<ObjectInfo> DecodeMetaRecord(std::string_view text) {
  // Malformed text gives a discarded value here instead of an exception, so the try block below is
  // needed only for the fields.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return base::Error("object record is not a JSON object", base::ErrorKind::kDataLoss);
  }
  try {
    return ReadRecord(doc);
  } catch (const nlohmann::json::exception& e) {
    return base::Error(std::string("object record has a field of the wrong type: ") + e.what(),
                       base::ErrorKind::kDataLoss);
  }
}

}  // namespace zorv::objectstore
