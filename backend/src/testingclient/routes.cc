#include "testingclient/routes.h"

#include "testingclient/handlers.h"

namespace zorv::testingclient {
namespace {

using HandlerFn = void (*)(const Services&, ResponseWriter&, Request&);

httputil::Handler Bind(const std::shared_ptr<TestingClientServices>& services, HandlerFn handler) {
  return [services, handler](ResponseWriter& w, Request& r) { handler(*services, w, r); };
}

}  // namespace

void AddRoutes(feature::Routes& routes, const std::shared_ptr<TestingClientServices>& s) {
  routes.Add({
      {"GET", "/api/testing_client/settings", Bind(s, GetTestingClientSettings)},
      {"PUT", "/api/testing_client/settings", Bind(s, UpdateTestingClientSettings)},
      {"PUT", "/api/testing_client/delete_all_collections", Bind(s, DeleteAllCollections)},
      {"GET", "/api/testing_client/collections", Bind(s, GetCollections)},
      {"POST", "/api/testing_client/collections", Bind(s, CreateCollection)},
      {"POST", "/api/testing_client/collections/import", Bind(s, ImportCollection)},
      {"GET", "/api/testing_client/check_path", Bind(s, CheckCollectionPath)},
      {"GET", "/api/testing_client/collections/{collectionID}/", Bind(s, GetCollection)},
      {"DELETE", "/api/testing_client/collections/{collectionID}/", Bind(s, DeleteCollection)},
      {"PATCH", "/api/testing_client/collections/{collectionID}/", Bind(s, RenameCollection)},
      {"GET", "/api/testing_client/collections/{collectionID}/inspect_file", Bind(s, InspectFile)},
      {"GET", "/api/testing_client/collections/{collectionID}/contents", Bind(s, GetCollectionContents)},
      {"GET", "/api/testing_client/collections/{collectionID}/read_file", Bind(s, ReadFile)},
      {"PUT", "/api/testing_client/collections/{collectionID}/save_file", Bind(s, SaveFile)},
      {"PUT", "/api/testing_client/collections/{collectionID}/create_manifest", Bind(s, CreateManifest)},
      {"PUT", "/api/testing_client/collections/{collectionID}/save_manifest", Bind(s, SaveManifest)},
      {"GET", "/api/testing_client/collections/{collectionID}/read_manifest", Bind(s, ReadManifest)},
      {"PUT", "/api/testing_client/collections/{collectionID}/validate_manifest", Bind(s, ValidateManifest)},
  });
}

}  // namespace zorv::testingclient
