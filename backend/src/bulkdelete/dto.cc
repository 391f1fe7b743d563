#include "bulkdelete/dto.h"

namespace zorv::bulkdelete {
namespace {

using Json = nlohmann::json;

bool ReadText(const Json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

base::Result<std::vector<BulkDeleteItem>> DecodeBulkDeleteRequest(const std::string& text) {
  Json request = Json::parse(text, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return base::Error("the request is not a JSON object");
  std::vector<BulkDeleteItem> items;
  auto list = request.find("items");
  if (list == request.end() || list->is_null()) return items;
  if (!list->is_array()) return base::Error("items must be a list");
  for (const Json& entry : *list) {
    BulkDeleteItem item;
    if (!entry.is_object() || !ReadText(entry, "id", item.id) || !ReadText(entry, "name", item.name) ||
        !ReadText(entry, "type", item.type)) {
      return base::Error("each item must be an object with the texts id, name and type");
    }
    items.push_back(std::move(item));
  }
  return items;
}

nlohmann::ordered_json BulkDeleteResultFrame(const BulkDeleteResult& result) {
  nlohmann::ordered_json frame;
  frame["type"] = "result";
  frame["id"] = result.id;
  frame["name"] = result.name;
  frame["itemType"] = result.item_type;
  frame["success"] = result.success;
  frame["durationMs"] = result.duration_ms;
  if (!result.error.empty()) frame["error"] = result.error;
  return frame;
}

}  // namespace zorv::bulkdelete
