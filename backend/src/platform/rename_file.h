// Moving a finished file into place over a regular file only.
#pragma once

#include <filesystem>

#include "base/error.h"
#include "platform/env.h"

namespace zorv::platform {

// What a finished file may take the place of.
enum class Replaceable {
  // A regular file, also reached through links (a link to one is replaced
  // itself, and a dangling link counts as a free name): files the user
  // names where they like, such as downloads.
  kThroughLinks,
  // A regular file itself; a link of any kind is refused: files inside a
  // folder that confines its paths, whose links were resolved before, so
  // that a link found at the end leads nowhere or appeared meanwhile.
  kRegularFileOnly,
};

// Ok when nothing has that name, or what has it is replaceable. Anything
// else is refused (kind kFailedPrecondition) with the texts reading refuses
// it with: "path <path> is a directory", "path <path> is not a regular
// file", and with kRegularFileOnly "path <path> is a link, not a regular
// file". Saves check the name before they begin, to refuse early.
base::Status CheckReplaceable(Env& env, const std::filesystem::path& path, Replaceable replaceable);

// Renames `from` to `to` in one step, replacing what `to` names only when
// CheckReplaceable accepts it, judged on what the rename itself replaces:
// the two names are exchanged, and when what came back from `to` is refused
// the exchange is undone and the refusal returned, both names as they were.
// When nothing has the name, `from` takes it without replacing what may
// appear there meanwhile. Every save that writes a temporary file and
// renames it into place ends here.
//
// On failure `from` still holds the caller's file, except when undoing the
// exchange fails: the error is then of kind kDataLoss, and `from` holds
// what `to` held, for the caller to leave where it is.
//
// A file system that cannot exchange names gets the check and a plain
// rename one after the other.
base::Status RenameReplacingRegularFile(Env& env, const std::filesystem::path& from, const std::filesystem::path& to,
                                        Replaceable replaceable);

}  // namespace zorv::platform
