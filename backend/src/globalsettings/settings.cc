#include "globalsettings/settings.h"

#include <vector>

#include "httputil/json_fields.h"

namespace zorv::globalsettings {
namespace {

using Json = nlohmann::ordered_json;

std::string TypeName(const Json& value) {
  if (value.is_number()) return "number";
  return value.type_name();
}

// Reads a text field of a decoded MessagePack map; nil and absent read empty.
base::Status ReadStoredText(const nlohmann::json& map, const char* key, std::string& out) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return base::Ok();
  if (it->is_string()) {
    out = it->get<std::string>();
    return base::Ok();
  }
  if (it->is_binary()) {
    const auto& bytes = it->get_binary();
    out.assign(bytes.begin(), bytes.end());
    return base::Ok();
  }
  return base::Error(std::string("msgpack: cannot decode ") + it->type_name() + " into string field " + key);
}

// Reads a text field of a request body.
base::Status ReadBodyText(const Json& object, const char* key, const std::string& where, std::string& out) {
  const Json* value = httputil::FindField(object, key);
  if (value == nullptr || value->is_null()) return base::Ok();
  if (!value->is_string()) {
    return base::Error("json: cannot unmarshal " + TypeName(*value) + " into field " + where + " of type string");
  }
  out = value->get<std::string>();
  return base::Ok();
}

}  // namespace

std::string EncodeSettings(const GlobalSettings& settings) {
  const Json record = {{"NSC", {{"BinaryPath", settings.nsc.binary_path}}},
                       {"WindowsShell", settings.windows_shell}};
  const std::vector<std::uint8_t> bytes = Json::to_msgpack(record);
  return std::string(bytes.begin(), bytes.end());
}

base::Result<GlobalSettings> DecodeSettings(const std::string& bytes) {
  const nlohmann::json record = nlohmann::json::from_msgpack(bytes, /*strict=*/true, /*allow_exceptions=*/false);
  if (record.is_discarded()) return base::Error("msgpack: invalid global settings record");
  if (!record.is_object()) return base::Error(std::string("msgpack: cannot decode ") + record.type_name() + " into global settings");
  GlobalSettings settings;
  const auto nsc = record.find("NSC");
  if (nsc != record.end() && !nsc->is_null()) {
    if (!nsc->is_object()) return base::Error(std::string("msgpack: cannot decode ") + nsc->type_name() + " into field NSC");
    if (auto status = ReadStoredText(*nsc, "BinaryPath", settings.nsc.binary_path)) return *status;
  }
  if (auto status = ReadStoredText(record, "WindowsShell", settings.windows_shell)) return *status;
  return settings;
}

GlobalSettingsDTO GlobalSettingsToDTO(const GlobalSettings& settings) {
  return GlobalSettingsDTO{NscDTO{settings.nsc.binary_path}, settings.windows_shell};
}

GlobalSettings GlobalSettingsDTOToModel(const GlobalSettingsDTO& dto) {
  return GlobalSettings{NscSettings{dto.nsc.binary_path}, dto.windows_shell};
}

nlohmann::ordered_json ToJSON(const GlobalSettingsDTO& dto) {
  return Json{{"nsc", {{"binary_path", dto.nsc.binary_path}}}, {"windows_shell", dto.windows_shell}};
}

base::Result<GlobalSettingsDTO> GlobalSettingsDTOFromJSON(const nlohmann::ordered_json& json) {
  GlobalSettingsDTO dto;
  if (json.is_null()) return dto;
  if (!json.is_object()) {
    return base::Error("json: cannot unmarshal " + TypeName(json) + " into value of type GlobalSettingsDTO");
  }
  if (const Json* nsc = httputil::FindField(json, "nsc"); nsc != nullptr && !nsc->is_null()) {
    if (!nsc->is_object()) {
      return base::Error("json: cannot unmarshal " + TypeName(*nsc) + " into field GlobalSettingsDTO.nsc of type NscDTO");
    }
    if (auto status = ReadBodyText(*nsc, "binary_path", "GlobalSettingsDTO.nsc.binary_path", dto.nsc.binary_path)) {
      return *status;
    }
  }
  if (auto status = ReadBodyText(json, "windows_shell", "GlobalSettingsDTO.windows_shell", dto.windows_shell)) {
    return *status;
  }
  return dto;
}

}  // namespace zorv::globalsettings
