#include "connection/list_answer.h"

#include <utility>

#include "connection/dto.h"
#include "httputil/json_text.h"

namespace zorv::connection {

base::Result<std::string> ConnectionListAnswer::Text(const std::vector<const Connection*>& records) {
  std::lock_guard lock(mu_);
  std::unordered_map<std::string, Part> parts;
  parts.reserve(records.size());
  std::string out = "[";
  for (const Connection* record : records) {
    auto kept = parts_.find(record->id);
    if (kept == parts_.end() || !(kept->second.record == *record)) {
      auto text = httputil::EncodeJsonText(ConnectionToDTO(*record), /*escape_html=*/false);
      if (!text.ok()) return text.error();
      kept = parts_.insert_or_assign(record->id, Part{*record, std::move(*text)}).first;
    }
    if (out.size() > 1) out += ',';
    out += kept->second.text;
    // Records listed twice (only damaged ones can share an ID) keep one part.
    parts.insert_or_assign(record->id, std::move(kept->second));
    parts_.erase(kept);
  }
  out += ']';
  parts_ = std::move(parts);
  return out;
}

}  // namespace zorv::connection
