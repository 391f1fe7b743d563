#pragma once

#include <chrono>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/error.h"
#include "websocketutil/websocket.h"

namespace zorv::websocketutil {

// Writes the value as one JSON text message (HTML characters escaped, no
// trailing line feed) within the time-out, or sooner when ctx ends. A value
// that cannot be encoded returns the encoding error and writes nothing.
base::Status WriteJSONTimeout(const base::ContextPtr& ctx, WebSocket& socket,
                              std::chrono::milliseconds timeout,
                              const nlohmann::ordered_json& value);

}  // namespace zorv::websocketutil
