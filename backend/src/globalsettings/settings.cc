/*
 * Turns the settings struct into the MessagePack bytes of the stored record and back. Encoding
 * writes both keys even when their texts are empty. Decoding checks the type of each value before
 * copying it and returns the first mismatch as an error, so a caller gets a whole record or none.
 */
#include "globalsettings/settings.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace zorv::globalsettings {
namespace {

using Json = nlohmann::ordered_json;

// Reads a text field of a decoded MessagePack map; nil and absent read empty.
base::Status ReadStoredText(const nlohmann::json& map, const char* key, std::string& out) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return base::Ok();
  if (it->is_string()) {
    out = it->get<std::string>();
    return base::Ok();
  }
  // A record whose writer used the bin type instead of str still loads: its bytes become the text
  // unchanged.
  if (it->is_binary()) {
    const auto& bytes = it->get_binary();
    out.assign(bytes.begin(), bytes.end());
    return base::Ok();
  }
  return base::Error(std::string("msgpack: cannot decode ") + it->type_name() + " into string field " + key);
}

}  // namespace

std::string EncodeSettings(const GlobalSettings& settings) {
  // ordered_json keeps this key order, so equal settings encode to equal bytes.
  const Json record = {{"NSC", {{"BinaryPath", settings.nsc.binary_path}}},
                       {"WindowsShell", settings.windows_shell}};
  const std::vector<std::uint8_t> bytes = Json::to_msgpack(record);
  return std::string(bytes.begin(), bytes.end());
}

base::Result<GlobalSettings> DecodeSettings(const std::string& bytes) {
  // With exceptions off, malformed input gives a discarded value, tested next; strict also refuses
  // bytes left after the map.
  const nlohmann::json record = nlohmann::json::from_msgpack(bytes, /*strict=*/true, /*allow_exceptions=*/false);
  if (record.is_discarded()) return base::Error("msgpack: invalid global settings record");
  if (!record.is_object()) return base::Error(std::string("msgpack: cannot decode ") + record.type_name() + " into global settings");
  GlobalSettings settings;
  const auto nsc = record.find("NSC");
  if (nsc != record.end() && !nsc->is_null()) {
    if (!nsc->is_object()) return base::Error(std::string("msgpack: cannot decode ") + nsc->type_name() + " into field NSC");
    if (base::Status status = ReadStoredText(*nsc, "BinaryPath", settings.nsc.binary_path); !status.ok()) {
      return status.error();
    }
  }
  if (base::Status status = ReadStoredText(record, "WindowsShell", settings.windows_shell); !status.ok()) {
    return status.error();
  }
  return settings;
}

}  // namespace zorv::globalsettings
