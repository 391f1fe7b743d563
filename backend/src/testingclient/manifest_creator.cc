/*
 * Creates a starter manifest of a chosen kind inside a collection's folder. The kind is checked
 * first, then the collection is looked up for its directory, and a record holding only kind,
 * version and a default spec goes to files_ to be saved. Each failure returns early, so nothing is
 * saved unless the earlier steps succeed.
 */
#include "testingclient/collection_files.h"

namespace zorv::testingclient {

base::Status ManifestCreatorService::CreateManifest(const std::string& collection_id, std::string_view relative_path,
                                                    const std::string& kind) const {
  if (!IsValidKind(kind)) return base::Error("invalid kind: " + kind, base::ErrorKind::kInvalidArgument);
  auto collection = collections_.GetCollection(collection_id);
  if (!collection.ok()) return base::Error::Wrap("failed to get collection", collection.error());
  TestingClientManifest manifest;
  manifest.kind = kind;
  manifest.version = kManifestVersion;
  // The spec alternative has to match kind, because publish(), request() and subscribe() go by the
  // variant alone and never look at the kind text.
  if (kind == "Publish") {
    manifest.spec = PublishSpec{};
  } else if (kind == "Request") {
    manifest.spec = RequestSpec{};
  } else if (kind == "Subscribe") {
    manifest.spec = SubscribeSpec{};
  } else {
    // Collection passes IsValidKind but has no spec type here, so it ends in this branch with the
    // same message as an unknown kind.
    return base::Error("invalid kind: " + kind, base::ErrorKind::kInvalidArgument);
  }
  // With create_only set, the request is for a new file, not for replacing one that is already at
  // relative_path.
  base::Status saved =
      files_.SaveManifest(manifest, collection->storage_info.abs_dir, relative_path, /*create_only=*/true);
  if (!saved.ok()) return base::Error::Wrap("failed to save manifest", saved.error());
  log_.Info("created manifest", {{"collection_id", collection_id}, {"relative_path", std::string(relative_path)}});
  return base::Ok();
}

}  // namespace zorv::testingclient
