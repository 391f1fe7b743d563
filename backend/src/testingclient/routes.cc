/*
 * Registers the HTTP routes of the testing client, tying a method and path to a handler and the
 * services it works on. Settings, collections, files and manifests share one services object,
 * while the three run routes get the run services. Bind is handed the shared pointers.
 */
#include "testingclient/routes.h"

#include "testingclient/handlers.h"
#include "testingclient/run_handlers.h"
#include "testingclient/run_stats_socket.h"

namespace zorv::testingclient {

void AddRoutes(feature::Routes& routes, const std::shared_ptr<TestingClientServices>& s,
               const std::shared_ptr<RunServices>& runs) {
  using feature::Bind;
  // The names in braces are what handlers ask for with PathParam, as with "collectionID" in the
  // request checks and run handlers, so a rename has to be made on both sides. Paths for a
  // collection itself end in a slash; those for its files, manifests and runs do not. The two run
  // routes at the end differ in input: the unsaved one takes the manifest as its body, the saved
  // one a JSON object that names the file.
  routes.Add({
      {"GET", "/api/testing_client/settings", Bind(GetTestingClientSettings, s)},
      {"PUT", "/api/testing_client/settings", Bind(UpdateTestingClientSettings, s)},
      {"PUT", "/api/testing_client/delete_all_collections", Bind(DeleteAllCollections, s)},
      {"GET", "/api/testing_client/collections", Bind(GetCollections, s)},
      {"POST", "/api/testing_client/collections", Bind(CreateCollection, s)},
      {"POST", "/api/testing_client/collections/import", Bind(ImportCollection, s)},
      {"GET", "/api/testing_client/check_path", Bind(CheckCollectionPath, s)},
      {"GET", "/api/testing_client/collections/{collectionID}/", Bind(GetCollection, s)},
      {"DELETE", "/api/testing_client/collections/{collectionID}/", Bind(DeleteCollection, s)},
      {"PATCH", "/api/testing_client/collections/{collectionID}/", Bind(RenameCollection, s)},
      {"GET", "/api/testing_client/collections/{collectionID}/inspect_file", Bind(InspectFile, s)},
      {"GET", "/api/testing_client/collections/{collectionID}/contents", Bind(GetCollectionContents, s)},
      {"GET", "/api/testing_client/collections/{collectionID}/read_file", Bind(ReadFile, s)},
      {"PUT", "/api/testing_client/collections/{collectionID}/save_file", Bind(SaveFile, s)},
      {"PUT", "/api/testing_client/collections/{collectionID}/create_manifest", Bind(CreateManifest, s)},
      {"PUT", "/api/testing_client/collections/{collectionID}/save_manifest", Bind(SaveManifest, s)},
      {"GET", "/api/testing_client/collections/{collectionID}/read_manifest", Bind(ReadManifest, s)},
      {"PUT", "/api/testing_client/collections/{collectionID}/validate_manifest", Bind(ValidateManifest, s)},
      {"GET", "/api/testing_client/runs/{runID}/stats", Bind(RunStats, runs)},
      {"PUT", "/api/testing_client/collections/{collectionID}/run_unsaved_manifest", Bind(RunUnsavedManifest, runs)},
      {"PUT", "/api/testing_client/collections/{collectionID}/run_saved_manifest", Bind(RunSavedManifest, runs)},
  });
}

}  // namespace zorv::testingclient
