/*
 * Turns the bytes of an update archive into replaced program files. The bytes go to a temporary
 * file, tar unpacks that into a staging folder, the contents are checked, and only then are files
 * moved over the old ones. Both temporary items are made inside the program folder, and every exit
 * after the archive file exists runs the same clean-up.
 */
#include "updater/installer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/child_process.h"
#include "platform/unique_names.h"

namespace zorv::updater {

namespace fs = std::filesystem;

namespace {

constexpr auto kUnpackTimeout = std::chrono::seconds(60);

base::Status Unpack(const std::string& archive, const std::string& folder) {
  // The child gets only the listed environment, and the fixed locale keeps tar's behaviour
  // independent of the user's language settings. With --no-same-owner, unpacked files belong to
  // the user running the update, not to an owner recorded in the archive.
  auto child = shell_platform::ChildProcess::Spawn(
      "/usr/bin/tar", {"-xzf", archive, "-C", folder, "--no-same-owner"}, {"LC_ALL=C"});
  if (!child.ok()) return base::Error::Wrap("failed to start tar", child.error());
  auto deadline = std::chrono::steady_clock::now() + kUnpackTimeout;
  while (!(*child)->HasExited() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Wait() has no time limit here, so a tar still running after the deadline must be killed first.
  if (!(*child)->HasExited()) (*child)->Kill().IgnoreError();  // Wait reports the outcome
  auto termination = (*child)->Wait();
  if (termination.code != 0) return base::Error("the update archive could not be unpacked");
  return base::Ok();
}

}  // namespace

base::Status InstallUpdate(const std::string& archive_bytes, const std::string& program_dir) {
  const std::string failed = "failed to write the update to " + program_dir;
  auto archive_file = shell_platform::CreateUniqueFile(program_dir, ".zorv-update-", archive_bytes);
  if (!archive_file.ok()) return base::Error::Wrap(failed, archive_file.error());
  const std::string archive = *archive_file;
  auto stage_folder = shell_platform::CreateUniqueFolder(program_dir, ".zorv-stage-");
  std::error_code ec;
  auto clean_up = [&] {
    fs::remove(archive, ec);
    // This lambda also runs when creating the folder failed, and then there is only the archive to
    // remove.
    if (stage_folder.ok()) fs::remove_all(*stage_folder, ec);
  };
  if (!stage_folder.ok()) {
    clean_up();
    return base::Error::Wrap(failed, stage_folder.error());
  }
  const std::string stage = *stage_folder;
  if (base::Status status = Unpack(archive, stage); !status.ok()) {
    clean_up();
    return status;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(stage)) {
    // is_regular_file() follows links, so a link to a regular file would pass without the second
    // test.
    if (!entry.is_regular_file() || entry.is_symlink()) {
      clean_up();
      return base::Error("the update archive holds something that is not a program file: " +
                         entry.path().filename().string());
    }
    // Files are only collected here, so an unsuitable entry is found before the first program file
    // is replaced.
    files.push_back(entry.path());
  }
  if (files.empty()) {
    clean_up();
    return base::Error("the update archive is empty");
  }
  for (const auto& file : files) {
    fs::permissions(file, fs::perms(0755), ec);
    // Stage and target share a parent folder, so the move is a rename and not a copy, and a
    // program that is running keeps its old file.
    fs::rename(file, fs::path(program_dir) / file.filename(), ec);
    if (ec) {
      clean_up();
      return base::Error("failed to put " + file.filename().string() + " in place: " + ec.message());
    }
  }
  clean_up();
  return base::Ok();
}

}  // namespace zorv::updater
