#include "objectstore/transfer_plan.h"

#include <system_error>

#include "base/ascii.h"
#include "objectstore/download_file.h"
#include "objectstore/download_path.h"
#include "objectstore/file_transfer.h"

namespace zorv::objectstore {

base::Result<UploadPlan> PlanUpload(const ObjectStore& store, const std::vector<std::string>& files) {
  UploadPlan plan;
  for (const auto& path : files) {
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) {
      return base::Error("failed to open file for upload verification " + base::Quote(path) + ": " + ec.message());
    }
    std::string object_name = ObjectNameForFile(path);
    auto existing = store.Info(object_name, /*include_deleted=*/true);
    if (existing.ok() ? !existing->deleted : existing.error().Is(base::ErrorKind::kDataLoss)) {
      plan.affected.push_back({object_name, path});
    } else if (!existing.ok() && !IsObjectNotFound(existing.error())) {
      return base::Error::Wrap("failed to check if object " + base::Quote(object_name) + " exists", existing.error());
    }
    plan.items.push_back({path, std::move(object_name), size});
    plan.total_size += size;
  }
  return plan;
}

base::Result<DownloadPlan> PlanDownload(const ObjectStore& store, const std::vector<std::string>& object_names,
                                        const std::string& folder, bool confirmed) {
  if (object_names.empty() || folder.empty()) return base::Error("invalid download settings");
  DownloadPlan plan;
  for (const auto& name : object_names) {
    auto path = DownloadPath(folder, name);
    if (!path.ok()) return path.error();
    if (DownloadNeedsConfirmation(*path)) plan.affected.push_back({name, path->string()});
    plan.items.push_back({name, std::move(*path), 0});
  }
  if (!plan.affected.empty() && !confirmed) return plan;
  for (auto& item : plan.items) {
    auto info = store.Info(item.object_name);
    if (!info.ok()) {
      return base::Error::Wrap("failed to get object info for " + base::Quote(item.object_name), info.error());
    }
    item.size = info->size;
    plan.total_size += info->size;
  }
  return plan;
}

}  // namespace zorv::objectstore
