#include "connection/list_answer.h"

#include <utility>

#include "connection/dto.h"
#include "httputil/json_text.h"

namespace zorv::connection {

base::Result<std::string> ConnectionListAnswer::Text(const std::vector<const Connection*>& records) {
  std::lock_guard lock(mu_);
  ++round_;
  std::string out = "[";
  out.reserve(last_size_);
  for (const Connection* record : records) {
    auto [kept, added] = parts_.try_emplace(record->id);
    Part& part = kept->second;
    // Records listed twice (only damaged ones can share an ID) share one part.
    if (added || !(part.record == *record)) {
      auto text = httputil::EncodeJsonText(ConnectionToDTO(*record), /*escape_html=*/false);
      if (!text.ok()) {
        parts_.erase(kept);
        return text.error();
      }
      part.record = *record;
      part.text = std::move(*text);
    }
    part.round = round_;
    if (out.size() > 1) out += ',';
    out += part.text;
  }
  out += ']';
  if (parts_.size() > records.size()) {
    std::erase_if(parts_, [&](const auto& kept) { return kept.second.round != round_; });
  }
  last_size_ = out.size();
  return out;
}

}  // namespace zorv::connection
