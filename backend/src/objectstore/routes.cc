/*
 * Answers the HTTP requests for object stores: listing, statistics, status, deleting, sealing,
 * listing and deleting objects, and starting uploads and downloads. AddRoutes binds each handler
 * to a method and path pattern. A handler reads its path, query or body input, calls the service
 * once and turns the result into a DTO, a 204 or an error. Checks that are given the writer come
 * before the service call, and when one fails the handler returns without writing. Transfers are
 * only started here: the reply carries an activity id, or the conflicts that need confirmation.
 */
#include "objectstore/routes.h"

#include <utility>

#include "feature/subject_names.h"
#include "httputil/json_decode.h"
#include "httputil/respond.h"
#include "objectstore/dto.h"
#include "paginationutil/page.h"

namespace zorv::objectstore {
namespace {

using httputil::Request;
using httputil::ResponseWriter;
using paginationutil::Page;

// Only the exact text "true" switches an option on; "1", "True" and an empty value all count as
// false.
bool QueryIsTrue(const Request& r, std::string_view name) { return r.Query(name) == "true"; }

template <typename T, typename ToDTO>
OrderedJson ItemsOf(const std::vector<T>& items, ToDTO to_dto) {
  // Starting from array() makes an empty vector come out as [] and not as null, which a
  // default-constructed value would give.
  OrderedJson list = OrderedJson::array();
  for (const auto& item : items) list.push_back(to_dto(item));
  return list;
}

// Takes items by value so that callers can hand over a temporary and the list is moved, not
// copied, into the page. The total is passed separately and is not derived from the items.
void SendPage(ResponseWriter& w, OrderedJson items, int64_t total, bool last_page) {
  Page page;
  page.items = std::move(items);
  page.total = total;
  page.last_page = last_page;
  httputil::SendJSON(w, page.ToJSON());
}

// Answers a request that has no body to return. The context is put in front of the error's text; a
// null context sends the error as it came. The early return keeps the 204 from following an error
// answer.
void SendNoContentOr(ResponseWriter& w, const base::Status& failed, const char* context) {
  if (!failed.ok()) {
    httputil::SendTechnicalError(w, context ? base::Error::Wrap(context, failed.error()) : failed.error());
    return;
  }
  w.WriteHeader(204);
}

// Tells apart the three outcomes of starting a transfer. A failed call is a technical error. A
// non-empty affected list means nothing was started: the 400 lists what would be replaced, and the
// client can repeat the request with confirm=true. Otherwise the activity id lets the client
// follow the running transfer. The affected list must be tested before the id is used, because the
// id is empty when there are conflicts.
void SendTransferStart(ResponseWriter& w, const base::Result<TransferStart>& started) {
  if (!started.ok()) {
    httputil::SendTechnicalError(w, started.error());
  } else if (!started->affected.empty()) {
    httputil::SendJSONStatus(w, ErrConfirmationNeededToDTO(started->affected), 400);
  } else {
    httputil::SendJSON(w, OrderedJson{{"activity_id", started->activity_id}});
  }
}

void GetNames(ObjectStoreService& service, ResponseWriter& w, Request& r) {
  auto query = paginationutil::PageQueryFromRequest(w, r);
  // Nothing is written here when there is no query: PageQueryFromRequest was given the writer, and
  // a second answer must not follow its own. The other paged handlers do the same.
  if (!query) return;
  auto names = service.GetAllObjectStoreNames(r.PathParam("connectionID"), *query);
  if (!names.ok()) return httputil::SendTechnicalError(w, names.error());
  // The service's names carry no last-page mark that is used here, so the field is always false;
  // GetObjects passes on a real one.
  SendPage(w, OrderedJson(names->items), names->total, false);
}

void GetStores(ObjectStoreService& service, ResponseWriter& w, Request& r) {
  auto query = paginationutil::PageQueryFromRequest(w, r);
  if (!query) return;
  auto stores = service.GetObjectStores(r.PathParam("connectionID"), *query, QueryIsTrue(r, "disableCache"),
                                        QueryIsTrue(r, "fuzzyMatch"));
  if (!stores.ok()) return httputil::SendTechnicalError(w, stores.error());
  // ItemsOf calls its converter with one argument, so the lambda fixes the second one. GetStore
  // passes true in the same place.
  auto to_dto = [](const StoreStatus& status) { return ObjectStoreStatusToDTO(status, false); };
  SendPage(w, ItemsOf(stores->items, to_dto), stores->total, false);
}

void GetStats(ObjectStoreService& service, const ObjectStoreMapper& mapper, ResponseWriter& w, Request& r) {
  auto stats = service.GetObjectStoreStats(r.PathParam("connectionID"));
  if (!stats.ok()) return httputil::SendTechnicalError(w, stats.error());
  httputil::SendJSON(w, mapper.ObjectStoreStatsToDTO(*stats));
}

void GetStore(ObjectStoreService& service, ResponseWriter& w, Request& r) {
  auto status = service.GetObjectStoreStatus(r.PathParam("connectionID"), r.PathParam("bucketName"));
  if (!status.ok()) return httputil::SendTechnicalError(w, status.error());
  httputil::SendJSON(w, ObjectStoreStatusToDTO(*status, true));
}

void DeleteStore(ObjectStoreService& service, ResponseWriter& w, Request& r) {
  SendNoContentOr(w, service.DeleteBucket(r.PathParam("connectionID"), r.PathParam("bucketName")),
                  "failed to delete bucket");
}

void SealStore(ObjectStoreService& service, ResponseWriter& w, Request& r) {
  SendNoContentOr(w, service.SealBucket(r.PathParam("connectionID"), r.PathParam("bucketName")),
                  "failed to seal bucket");
}

void GetObjects(ObjectStoreService& service, ResponseWriter& w, Request& r) {
  bool include_deleted = QueryIsTrue(r, "includeDeleted");
  std::string sort = r.Query("sort");
  auto query = paginationutil::PageQueryFromRequest(w, r);
  if (!query) return;
  auto page = service.GetObjectsForBucket(r.PathParam("connectionID"), r.PathParam("bucketName"), include_deleted,
                                          *query, sort);
  if (!page.ok()) return httputil::SendTechnicalError(w, base::Error::Wrap("failed to fetch objects", page.error()));
  // Here last_page comes from the service's page, unlike in the name and store lists.
  SendPage(w, ItemsOf(page->items, ObjectInfoToDTO), page->total, page->last_page);
}

// An object name refused when too long for its store's subjects.
bool RefusedLongObjectName(ResponseWriter& w, const Request& r, const std::string& object) {
  // Both names are checked together, the bucket from the path and the object given by the caller.
  // A true result ends the request: callers return at once and write nothing more.
  return feature::RefusedLongNames(
      w, {{natsutil::NameKind::kObjectStore, r.PathParam("bucketName")}, {natsutil::NameKind::kObject, object}});
}

void DeleteObject(ObjectStoreService& service, ResponseWriter& w, Request& r) {
  // The object's name comes from the query and not from the path, so a name with slashes, such as
  // docs/a.txt, does not disturb the matching of the route. A name that cannot be read is a
  // validation error, not a technical one.
  auto name = r.NameQuery("objectName");
  if (!name.ok()) return httputil::SendValidationError(w, name.error());
  if (RefusedLongObjectName(w, r, *name)) return;
  // The null context sends the service's error without a prefix.
  SendNoContentOr(w, service.DeleteObjectInBucket(r.PathParam("connectionID"), r.PathParam("bucketName"), *name),
                  nullptr);
}

void Upload(ObjectStoreService& service, ResponseWriter& w, Request& r) {
  auto body = httputil::DecodeBody(w, r, DecodeUploadObjects);
  if (!body.ok()) return;
  SendTransferStart(w, service.UploadObjects(r.PathParam("connectionID"), r.PathParam("bucketName"),
                                             body->abs_filepaths, QueryIsTrue(r, "confirm")));
}

void Download(ObjectStoreService& service, ResponseWriter& w, Request& r) {
  auto body = httputil::DecodeBody(w, r, DecodeDownloadObjects);
  if (!body.ok()) return;
  // Every name is checked before the service is called, so one refused name stops the whole
  // download: if the second of three is too long, the first is not fetched either.
  for (const std::string& object : body->objects) {
    if (RefusedLongObjectName(w, r, object)) return;
  }
  SendTransferStart(w, service.DownloadsObjects(r.PathParam("connectionID"), r.PathParam("bucketName"),
                                                body->objects, QueryIsTrue(r, "confirm"), body->abs_dir));
}

}  // namespace

// The mapper is created once and used by the statistics route alone. It is local to this function,
// so it is handed to Bind as a shared pointer, like the service; the handlers themselves take
// plain references.
void AddRoutes(feature::Routes& routes, std::shared_ptr<ObjectStoreService> service) {
  auto mapper = std::make_shared<ObjectStoreMapperImpl>();
  routes.Add({
      {"GET", "/api/connections/{connectionID}/object_store_names", feature::Bind(GetNames, service)},
      {"GET", "/api/connections/{connectionID}/object_stores", feature::Bind(GetStores, service)},
      {"GET", "/api/connections/{connectionID}/object_store_stats", feature::Bind(GetStats, service, mapper)},
      {"GET", "/api/connections/{connectionID}/object_stores/{bucketName}", feature::Bind(GetStore, service)},
      {"DELETE", "/api/connections/{connectionID}/object_stores/{bucketName}", feature::Bind(DeleteStore, service)},
      {"PUT", "/api/connections/{connectionID}/object_stores/{bucketName}/seal", feature::Bind(SealStore, service)},
      {"GET", "/api/connections/{connectionID}/object_stores/{bucketName}/objects", feature::Bind(GetObjects, service)},
      {"DELETE", "/api/connections/{connectionID}/object_stores/{bucketName}/objects",
       feature::Bind(DeleteObject, service)},
      {"PUT", "/api/connections/{connectionID}/object_stores/{bucketName}/upload", feature::Bind(Upload, service)},
      {"PUT", "/api/connections/{connectionID}/object_stores/{bucketName}/download", feature::Bind(Download, service)},
  });
}

}  // namespace zorv::objectstore
