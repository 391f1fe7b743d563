#include "websocketutil/write_json.h"

#include <algorithm>

#include "httputil/json_text.h"

namespace zorv::websocketutil {

base::Status WriteJSONTimeout(const base::ContextPtr& ctx, WebSocket& socket,
                              std::chrono::milliseconds timeout,
                              const nlohmann::ordered_json& value) {
  base::ContextPtr write_ctx = base::Context::WithTimeout(ctx, timeout);
  base::Result<std::string> text = httputil::EncodeJsonText(value, /*escape_html=*/true);
  if (!text.ok()) return base::Error::Wrap("failed to encode json", text.error());
  if (write_ctx->Done()) return base::Error("failed to write msg: " + write_ctx->Err());
  auto remaining = std::chrono::milliseconds(timeout);
  if (auto deadline = write_ctx->Deadline()) {
    remaining = std::max(std::chrono::milliseconds(0),
                         std::chrono::duration_cast<std::chrono::milliseconds>(
                             *deadline - base::Clock::now()));
  }
  base::Status status = socket.WriteText(*text, remaining);
  write_ctx->Cancel();
  return status;
}

}  // namespace zorv::websocketutil
