#include "websocketutil/write_json.h"

#include <algorithm>

#include "httputil/json_text.h"

namespace zorv::websocketutil {

// The write is bounded by its own time-out and by ctx's deadline, whichever
// comes first: a time limit, not a context of its own, so that a write needs
// no timer.
base::Status WriteJSONTimeout(const base::ContextPtr& ctx, WebSocket& socket,
                              std::chrono::milliseconds timeout,
                              const nlohmann::ordered_json& value) {
  base::Result<std::string> text = httputil::EncodeJsonText(value, /*escape_html=*/true);
  if (!text.ok()) return base::Error::Wrap("failed to encode json", text.error());
  if (ctx->Done()) return base::Error("failed to write msg: " + ctx->Err());
  std::chrono::milliseconds remaining = timeout;
  if (auto deadline = ctx->Deadline()) {
    remaining = std::min(remaining, std::max(std::chrono::milliseconds(0),
                                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 *deadline - base::Clock::now())));
  }
  return socket.WriteText(*text, remaining);
}

}  // namespace zorv::websocketutil
