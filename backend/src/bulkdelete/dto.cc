/*
 * Turns the text of a bulk delete request into items, and the outcome of one deletion into the
 * JSON frame that reports it. Decoding fails as a whole: one bad entry means no items are
 * returned.
 */
#include "bulkdelete/dto.h"

#include "httputil/json_decode.h"

namespace zorv::bulkdelete {

using OJson = nlohmann::ordered_json;

base::Result<std::vector<BulkDeleteItem>> DecodeBulkDeleteRequest(const std::string& text) {
  // With exceptions turned off, malformed text gives a discarded value, which the next check
  // catches together with arrays and plain values.
  OJson request = OJson::parse(text, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return base::Error("the request is not a JSON object");
  httputil::JsonDecoder d;
  std::vector<BulkDeleteItem> items;
  const OJson* list = d.Array(request, "items", "");
  // Stops at the first failure, so the error returned below is the earliest one. A null list skips
  // the loop and leaves the verdict to the decoder's status.
  for (size_t i = 0; list != nullptr && i < list->size() && d.status().ok(); ++i) {
    // Names the entry in decoding errors, counting from zero: the third one is "items[2]".
    const std::string path = "items[" + std::to_string(i) + "]";
    const OJson& entry = (*list)[i];
    if (!entry.is_object()) {
      d.Fail(path, "object", entry);
      break;
    }
    BulkDeleteItem item;
    d.String(entry, "id", path, item.id);
    d.String(entry, "name", path, item.name);
    d.String(entry, "type", path, item.type);
    items.push_back(std::move(item));
  }
  if (!d.status().ok()) return d.status().error();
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
