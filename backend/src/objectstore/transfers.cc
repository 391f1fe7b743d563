// Uploads and downloads as activities: the request part plans and starts,
// the task part moves the bytes on a thread of TransferTasks.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "activity/activity_manager.h"
#include "base/ascii.h"
#include "objectstore/file_transfer.h"
#include "objectstore/object_store_service.h"
#include "objectstore/transfer_tasks.h"
#include "objectstore/transfer_texts.h"
#include "platform/regular_file.h"

namespace zorv::objectstore {
namespace {

// Finishes as progress items the bytes a transfer reports beyond the last
// report.
TransferOptions ProgressInto(const std::shared_ptr<activity::Activity>& activity, const base::ContextPtr& ctx,
                             ChunkJournal* journal = nullptr) {
  // The count is shared because the callback may be copied, and all copies must go on from the
  // same last report.
  auto reported = std::make_shared<uint64_t>(0);
  TransferOptions options;
  options.context = ctx;
  options.journal = journal;
  options.on_progress = [activity, reported](uint64_t bytes_done) {
    // Reports are running totals, while the activity takes increments: totals of 100, 250 and 250
    // finish 100, then 150, then nothing. Skipping a total that has not grown also keeps the
    // unsigned subtraction from wrapping round.
    if (bytes_done <= *reported) return;
    activity->FinishProgressItems(bytes_done - *reported);
    *reported = bytes_done;
  };
  return options;
}

// A file that was there when the upload was planned may be gone or closed
// to us by the time its turn comes.
base::Status CheckReadable(const std::filesystem::path& file) {
  // Only whether the file opens matters here; the handle is not passed on, and UploadFile is given
  // the path again.
  auto opened = platform::RegularFile::Open(file, file.string());
  if (!opened.ok()) return opened.error();
  return base::Ok();
}

// Uploads the planned files one after another on the task's thread and stops at the first failure,
// so files already uploaded stay in the store and later ones are not tried.
void RunUpload(const ObjectStore& store, const UploadPlan& plan, const std::shared_ptr<activity::Activity>& activity,
               ChunkJournal& journal, const base::ContextPtr& ctx, const logging::Logger& log) {
  const size_t n = plan.items.size();
  for (size_t i = 0; i < n; ++i) {
    const UploadItem& item = plan.items[i];
    if (ctx->Done()) {
      log.Info("Upload cancelled by user", {{"obj", item.object_name}});
      return;  // the activity has its ending already (abort, or the owner's)
    }
    log.Info("Uploading file...", {{"objectName", item.object_name}});
    activity->SetSubtitle(UploadSubtitle(i + 1, n, item.object_name));
    if (base::Status unreadable = CheckReadable(item.file); !unreadable.ok()) {
      activity->FailIfRunning("failed to open file " + item.object_name + " before upload",
                              "failed to open file before upload " + item.file.string() + ": " +
                                  unreadable.error().message());
      return;
    }
    // Each file gets a fresh progress counter, since a transfer's running total belongs to that
    // file alone. The activity itself adds up the increments of all files.
    auto put = UploadFile(store, item.file, item.object_name, ProgressInto(activity, ctx, &journal));
    if (put.ok()) continue;
    // A cancelled context makes a running upload fail as well, so this is checked before the error
    // is logged or the activity is marked as failed.
    if (ctx->Done()) return;
    log.Error("Failed to upload object", {{"obj", item.object_name}, logging::Err(put.error())});
    activity->FailIfRunning("failed to upload " + item.object_name,
                            "failed to upload " + item.file.string() + ": failed to upload file " +
                                base::Quote(item.file.string()) + ": " + put.error().message());
    return;
  }
  // Reached only when every item went through. The activity may have been aborted after the last
  // check of ctx, hence the conditional form. With an empty plan the loop is skipped and the
  // message says "Uploaded 0 files".
  activity->SuccessIfRunning(UploadDoneMessage(n, store.bucket()));
}

// Works like RunUpload, one object at a time with a stop at the first failure, but without a
// journal. Files already downloaded stay where they are.
void RunDownload(platform::Env& env, const ObjectStore& store, const DownloadPlan& plan, bool overwrite,
                 platform::TempFileRegistry& temp_files, const std::shared_ptr<activity::Activity>& activity,
                 const base::ContextPtr& ctx, const logging::Logger& log) {
  const size_t n = plan.items.size();
  for (size_t i = 0; i < n; ++i) {
    const DownloadItem& item = plan.items[i];
    if (ctx->Done()) {
      log.Info("Download cancelled by user", {{"obj", item.object_name}});
      return;
    }
    activity->SetSubtitle(DownloadSubtitle(i + 1, n, item.object_name));
    // DownloadToFolder gets the object's name and the parent of the planned path, not the path
    // itself. overwrite is the request's confirmation, so an unconfirmed download, which found no
    // path taken when it was planned, runs without permission to replace a file that has appeared
    // since.
    auto got = DownloadToFolder(env, store, item.object_name, item.local_path.parent_path(), overwrite, temp_files,
                                ProgressInto(activity, ctx));
    if (got.ok()) continue;
    if (ctx->Done()) {
      log.Info("Download cancelled by user", {{"obj", item.object_name}});
      return;
    }
    log.Error("Failed to download object", {{"obj", item.object_name}, logging::Err(got.error())});
    activity->FailIfRunning("Download error", "failed to download object " + base::Quote(item.object_name) + ": " +
                                                  got.error().message());
    return;
  }
  activity->SuccessIfRunning(kDownloadDoneMessage);
}

// A transfer whose task could not start: its activity fails, and so does
// the request.
base::Error FailedStart(activity::Activity& activity, const std::string& what, const base::Error& cause) {
  // The activity was created before the thread, so without this it would stay listed as running
  // with nothing behind it. No task exists to end it first, so the unconditional Fail is enough.
  activity.Fail(what, cause.message());
  return base::Error::Wrap(what, cause);
}

}  // namespace

// Plans the upload within the request and leaves the copying to a task. The steps run from opening
// the store through planning and the conflict check to creating the activity, so a request that
// fails or needs confirmation leaves no activity behind.
base::Result<TransferStart> ObjectStoreService::UploadObjects(const std::string& connection_id,
                                                              const std::string& bucket,
                                                              const std::vector<std::string>& file_paths,
                                                              bool confirmed) {
  if (!CanTransfer()) return base::Error("transfers are not available here");
  auto store = OpenStore(connection_id, bucket, "failed to fetch bucket");
  if (!store.ok()) return store.error();
  auto plan = PlanUpload(*store, file_paths);
  if (!plan.ok()) return plan.error();
  // The empty id goes with a non-empty affected list, which is how the caller sees that nothing
  // was started.
  if (!plan->affected.empty() && !confirmed) return TransferStart{"", plan->affected};

  auto activity = activity_manager_->NewActivity(activity::kObjectStorePutObjects, connection_id,
                                                 UploadTitle(plan->items.size(), bucket), true);
  // The total is in bytes, the same unit ProgressInto reports. It has to be read here, before the
  // plan is moved into the task.
  activity->AddProgressItems(plan->total_size);
  // The task outlives this call, so the lambda owns what it needs: copies of the store and the
  // logger, the moved plan, and its own hold on the activity and the journal.
  base::Status started = tasks_->Run(activity, [store = *store, plan = std::move(*plan), activity,
                                                journal = records_.leftover_chunks->JournalFor(connection_id),
                                                log = log_](const base::ContextPtr& ctx) {
    RunUpload(store, plan, activity, *journal, ctx, log);
  });
  if (!started.ok()) return FailedStart(*activity, "failed to start the upload", started.error());
  return TransferStart{activity->ID(), {}};
}

// Follows the same steps as UploadObjects, with the target folder checked before the store is
// opened.
base::Result<TransferStart> ObjectStoreService::DownloadsObjects(const std::string& connection_id,
                                                                 const std::string& bucket,
                                                                 const std::vector<std::string>& object_names,
                                                                 bool confirmed, const std::string& folder) {
  if (!CanTransfer()) return base::Error("transfers are not available here");
  if (object_names.empty() || folder.empty()) return base::Error("invalid download settings");
  log_.Info("get objectstore", {{"bucket", bucket}});
  auto store = OpenStore(connection_id, bucket, nullptr);
  if (!store.ok()) return store.error();
  // PlanDownload needs the confirmation too: with conflicts and no confirmation it returns before
  // asking for sizes, and the check below then ends the request. Past that check the sizes are
  // filled in, so total_size is complete.
  auto plan = PlanDownload(*store, object_names, folder, confirmed);
  if (!plan.ok()) return plan.error();
  if (!plan->affected.empty() && !confirmed) return TransferStart{"", plan->affected};

  auto activity = activity_manager_->NewActivity(activity::kObjectStoreGetObjects, connection_id,
                                                 DownloadTitle(plan->items.size(), bucket), true);
  activity->AddProgressItems(plan->total_size);
  // env is captured by reference, unlike the other values, so it has to outlive the running tasks.
  // confirmed is kept because it becomes the overwrite flag of RunDownload.
  base::Status started = tasks_->Run(activity, [&env = env_, store = *store, plan = std::move(*plan), confirmed,
                                                temp_files = records_.temp_files, activity,
                                                log = log_](const base::ContextPtr& ctx) {
    RunDownload(env, store, plan, confirmed, *temp_files, activity, ctx, log);
  });
  if (!started.ok()) return FailedStart(*activity, "failed to start the download", started.error());
  return TransferStart{activity->ID(), {}};
}

}  // namespace zorv::objectstore
