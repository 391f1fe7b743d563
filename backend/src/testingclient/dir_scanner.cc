/*
 * Lists one folder of a collection, without descending into its subfolders. Scan checks the start
 * path, reads the entries, inspects subfolders at once, takes unchanged files from the cache and
 * hands the others to a bounded set of parallel inspections. Those inspections share a memory
 * budget weighted by file size and put their results into the cache for the next scan. Cache and
 * inspection counter are guarded by cache_mutex_, because worker threads update them. A file that
 * fails inspection is left out with a warning on stderr.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "base/bounded_run.h"
#include "base/mutex.h"
#include "platform/env.h"
#include "platform/free_memory.h"
#include "platform/temp_files.h"
#include "platform/thread_starter.h"
#include "testingclient/collection_files.h"
#include "testingclient/collection_path.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;
using TimePoint = std::chrono::system_clock::time_point;

// One directory entry as Scan needs it: is_dir picks the branch and mod_time decides whether a
// cached result still holds.
struct Entry {
  std::string name;
  bool is_dir = false;
  TimePoint mod_time{};  // zero when the entry's details cannot be read
};

// Entries of one folder in name order; none when it cannot be read. The
// backend's own files in progress (a save, a download) are left out.
std::vector<Entry> ReadEntries(platform::Env& env, const fs::path& dir) {
  std::vector<Entry> entries;
  auto names = env.ListDirectory(dir);
  if (!names.ok()) return entries;
  for (std::string& name : *names) {
    if (platform::IsTempFileName(name)) continue;
    Entry entry;
    // An entry whose status cannot be read is kept as a non-folder with a zero time, so Scan
    // inspects it anew each time.
    if (auto info = env.LinkStat(dir / name); info.ok()) {
      entry.is_dir = info->type == platform::FileType::kDirectory;
      entry.mod_time = info->modified;
    }
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// 65536 bytes; after inspecting a smaller file the allocator is not asked to give memory back.
constexpr uint64_t kReturnMemoryAfterBytes = 64 * 1024;

// What inspecting the file may read whole: its size, unless it is too
// large to be read at all.
uint64_t BytesReadByInspection(platform::Env& env, const fs::path& file) {
  auto info = env.Stat(file);
  if (!info.ok() || info->type != platform::FileType::kRegular) return 0;
  // A file of exactly the limit still counts with its full size; one byte more counts as 0 and
  // takes nothing from the budget.
  return info->size > kMaxRelevanceReadBytes ? 0 : info->size;
}

}  // namespace

// Counts inspections that produced a file node, including ones not cached. Folder inspections and
// failures do not count.
uint64_t DirScanner::inspections() const {
  base::ReaderMutexLock lock(cache_mutex_);
  return inspections_;
}

// Only a strictly newer time makes an entry stale: cached at 10:00, a file still dated 10:00 is a
// hit and one dated 10:05 a miss. A zero time means unknown and never hits. The node is returned
// as a copy, since the lock ends with the call.
std::optional<FileNode> DirScanner::Cached(const std::string& absolute_path, TimePoint mod_time) const {
  base::ReaderMutexLock lock(cache_mutex_);
  const auto it = cache_.find(absolute_path);
  if (it == cache_.end() || mod_time == TimePoint{} || mod_time > it->second.mod_time) return std::nullopt;
  return it->second;
}

void DirScanner::UpdateCache(const FileNode& node) {
  base::MutexLock lock(cache_mutex_);
  ++inspections_;
  // An error without a time is not kept, so the next scan tries the file again.
  if (!node.validation_error.empty() && node.mod_time == TimePoint{}) return;
  // The key comes from the inspector, while Scan looks up root joined with the relative path. Both
  // must be spelled alike for a hit.
  cache_[node.absolute_path] = node;
}

base::Result<InspectResult> DirScanner::InspectWithinBudget(const std::string& root, const std::string& relative) {
  const uint64_t read_bytes = BytesReadByInspection(env_, fs::path(root) / relative);
  // Waits until the budget has room for this file. The hold lasts until the function returns, so
  // free memory is given back before the next inspection may use the share.
  base::WeightedSemaphore::Hold hold(memory_budget_, read_bytes * kInspectionBytesPerFileByte);
  auto result = inspector_.Inspect(root, relative);
  // What the inspection of a large file built is given back before the
  // next one: otherwise each worker thread's pool would keep its share.
  if (read_bytes >= kReturnMemoryAfterBytes) platform::ReturnFreeMemory();
  return result;
}

std::optional<FileNode> DirScanner::InspectFile(const std::string& root, const std::string& relative) {
  auto inspected = InspectWithinBudget(root, relative);
  if (!inspected.ok()) {
    std::fprintf(stderr, "Warning: failed to inspect file %s: %s\n", relative.c_str(),
                 inspected.error().message().c_str());
    return std::nullopt;
  }
  if (inspected->type != "file" || !inspected->file.has_value()) {
    std::fprintf(stderr, "Warning: expected File result type but got %s for %s\n", inspected->type.c_str(),
                 relative.c_str());
    return std::nullopt;
  }
  // The cache takes its copy before the node is moved out on the next line.
  UpdateCache(*inspected->file);
  return std::move(inspected->file);
}

base::Result<Contents> DirScanner::Scan(const std::string& collection_id, std::string_view relative_path) {
  auto collection = collections_.GetCollection(collection_id);
  if (!collection.ok()) return collection.error();
  const std::string root = collection->storage_info.abs_dir;

  auto start_error = [&](const base::Error& error) {
    return base::Error::Wrap(
        "start path '" + std::string(relative_path) + "' not found or inaccessible in collection '" + root + "'",
        error);
  };
  // Two forms of the start path are needed: the cleaned one names the children, the resolved one
  // is the real folder to list. For "a/./b" a child x is named "a/b/x".
  auto clean = CleanRelativePath(relative_path);
  if (!clean.ok()) return start_error(clean.error());
  const std::string start = clean->generic_string();
  auto start_dir = ResolveInside(env_, root, relative_path);
  if (!start_dir.ok()) return start_error(start_dir.error());
  auto status = env_.Stat(*start_dir);
  if (!status.ok()) {
    return start_error(base::Error(platform::CauseOf(status.error()), base::ErrorKind::kNotFound));
  }
  Contents contents;
  // A start path that is not a folder gives an empty listing, not an error.
  if (status->type != platform::FileType::kDirectory) return contents;

  std::vector<std::string> pending;  // relative paths of files to inspect
  for (const Entry& entry : ReadEntries(env_, *start_dir)) {
    // At the collection's own folder no separator is added, as "/x" would be an absolute path.
    const std::string relative = start.empty() ? entry.name : start + "/" + entry.name;
    if (entry.is_dir) {
      // Subfolders are inspected on every scan, outside the cache and the budget; one that fails
      // is left out without a warning.
      auto inspected = inspector_.Inspect(root, relative);
      if (inspected.ok() && inspected->type == "dir" && inspected->dir.has_value()) {
        contents.folders.push_back(*inspected->dir);
      }
      continue;
    }
    const std::string absolute = (fs::path(root) / relative).string();
    if (auto cached = Cached(absolute, entry.mod_time); cached.has_value()) {
      contents.files.push_back(std::move(*cached));
    } else {
      pending.push_back(relative);
    }
  }

  // At most parallel_inspections_ inspections run at once; the listing
  // returns after every one has finished. Each writes only its own slot.
  std::vector<std::optional<FileNode>> inspected(pending.size());
  base::Status ran = base::RunBounded(platform::StartsThreadsWith(env_), pending.size(), parallel_inspections_,
                                      [&](size_t i) { inspected[i] = InspectFile(root, pending[i]); });
  if (!ran.ok()) return base::Error::Wrap("failed to inspect the folder's files", ran.error());
  for (std::optional<FileNode>& file : inspected) {
    if (file.has_value()) contents.files.push_back(std::move(*file));
  }
  return contents;
}

}  // namespace zorv::testingclient
