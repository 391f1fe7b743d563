// Files that belong together, replaced together: the new files are written
// into a staging folder beside the folder that holds them (the target), and
// the staging folder then takes the target's place in one step (the two
// names are exchanged). A reader of the target finds all of the old files or
// all of the new ones, never some of each, also after the process ended at
// any point. What the target held besides those files (anything the user
// put there) is moved into the new folder, and the old folder goes.
//
// A staging folder is written down in a TempFileRegistry before it is made
// and struck off once it is gone. One that a process left behind is
// finished at the next start (FinishLeftoverFolder): the target keeps the
// files it holds, whole, and the staging folder's go.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/env.h"
#include "platform/temp_files.h"

namespace zorv::platform {

struct StagedFolder {
  std::filesystem::path staging;
  std::filesystem::path target;
  // The names of the files that belong together. Only regular files of
  // these names are ever removed; anything else in a staging folder is
  // moved into the target.
  std::vector<std::string> files;
  // Set while the staging folder holds what the target held, moved aside on
  // a file system that cannot exchange names: it goes back when the target
  // is missing.
  bool moved_aside = false;
};

// Writes down and makes an empty staging folder beside target, with the
// permission bits of the target when that is a folder.
base::Result<StagedFolder> StageFolder(Env& env, const std::filesystem::path& target, std::vector<std::string> files,
                                       TempFileRegistry& registry);

// Puts the staging folder, its files complete, in the target's place, and
// answers the folder that now holds what the target held, for
// RemoveStagingFolder. Something other than a real folder under the target
// name (also one put there meanwhile) stays, and the swap fails with kind
// kFailedPrecondition ("<target> exists and is not a folder"). On failure
// the target is as it was, except when putting it back failed (kind
// kDataLoss, the text says where it is).
//
// A file system that cannot exchange names gets the old folder moved aside
// and the staging folder moved in, one after the other: a reader may find
// no target in between, never a mix, and the next start puts the old folder
// back when the process ended in between.
base::Result<StagedFolder> SwapIn(Env& env, const StagedFolder& staged, TempFileRegistry& registry);

// Removes a staging folder: before its swap (a failed or abandoned write)
// or once it holds what the target held. Its files go; any other entry is
// moved into the target. The folder is struck off once it is gone; when
// something in it can be neither removed nor moved, it stays, written
// down, and the error says why.
base::Status RemoveStagingFolder(Env& env, const StagedFolder& staged, TempFileRegistry& registry);

// Finishes, at start, a staging folder that an earlier process wrote down:
// a folder moved aside goes back when the target is missing; otherwise the
// staging folder is removed as above. Ok when nothing is left to do, and
// the caller then strikes it off.
base::Status FinishLeftoverFolder(Env& env, const StagedFolder& staged);

}  // namespace zorv::platform
