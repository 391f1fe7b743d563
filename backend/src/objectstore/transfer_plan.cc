/*
 * Works out what a transfer would do before any byte moves. PlanUpload expands the chosen paths to
 * files and looks up the object of each name; PlanDownload maps object names to local paths and
 * looks for those already taken. Both collect conflicts in affected and leave it to the caller to
 * ask for confirmation, while the first real error ends the planning.
 */
#include "objectstore/transfer_plan.h"

#include <system_error>

#include "base/ascii.h"
#include "objectstore/download_file.h"
#include "objectstore/download_path.h"
#include "objectstore/file_transfer.h"
#include "objectstore/upload_folder.h"

namespace zorv::objectstore {
namespace {

base::Error CannotVerify(const std::string& path, const std::string& why) {
  return base::Error("failed to open file for upload verification " + base::Quote(path) + ": " + why);
}

// The files a chosen path stands for: itself, or every file below a folder.
base::Result<std::vector<FolderFile>> FilesOfPath(const std::string& path) {
  std::error_code ec;
  // is_directory answers false when the path cannot be examined, so a missing path falls through
  // to file_size, which sets ec again and supplies the reason.
  if (std::filesystem::is_directory(path, ec)) {
    auto files = FilesOfFolder(path);
    if (!files.ok()) return CannotVerify(path, files.error().message());
    return files;
  }
  uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return CannotVerify(path, ec.message());
  return std::vector<FolderFile>{{path, ObjectNameForFile(path), size}};
}

}  // namespace

base::Result<UploadPlan> PlanUpload(const ObjectStore& store, const std::vector<std::string>& paths) {
  UploadPlan plan;
  for (const auto& path : paths) {
    auto files = FilesOfPath(path);
    if (!files.ok()) return files.error();
    for (FolderFile& file : *files) {
      auto existing = store.Info(file.object_name, /*include_deleted=*/true);
      // Deleted objects are asked for too, and do not count as conflicts. An object whose
      // information fails with data loss does count, since something is there to replace. Not
      // found means the name is free; any other error ends the plan.
      if (existing.ok() ? !existing->deleted : existing.error().Is(base::ErrorKind::kDataLoss)) {
        plan.affected.push_back({file.object_name, file.file.string()});
      } else if (!existing.ok() && !IsObjectNotFound(existing.error())) {
        return base::Error::Wrap("failed to check if object " + base::Quote(file.object_name) + " exists",
                                 existing.error());
      }
      plan.total_size += file.size;
      // The path and name are moved away here, so the affected entry above has to copy them first.
      plan.items.push_back({std::move(file.file), std::move(file.object_name), file.size});
    }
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
  // Without confirmation the plan goes back with every size still 0, sparing the store a request
  // for each object.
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
