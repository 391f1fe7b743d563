// The frames of the bulk deletion socket.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "bulkdelete/bulk_delete.h"

namespace zorv::bulkdelete {

// Fails on anything but {"items": [{id, name, type}, ...]} (missing keys
// are empty).
base::Result<std::vector<BulkDeleteItem>> DecodeBulkDeleteRequest(const std::string& text);
// type "result", id, name, itemType, success, durationMs, error (when set).
nlohmann::ordered_json BulkDeleteResultFrame(const BulkDeleteResult& result);

}  // namespace zorv::bulkdelete
