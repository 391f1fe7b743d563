// The view-state routes over a settings-bucket function that fails like a
// broken database, which the running backend cannot be made to do.
#include <gtest/gtest.h>

#include "datastore/datastore.h"
#include "httputil/http.h"
#include "support/recording_writer.h"
#include "support/temp_dir.h"
#include "uisettings/routes.h"

namespace zorv::uisettings {
namespace {

using testsupport::RecordingWriter;

// Dispatches requests straight to a router in this process, with no server running. The database
// itself opens normally; the failure comes from the bucket function given to the view-state
// service.
TEST(ViewStateHandlerTest, DatabaseFailureOnReadAnswers500NotNotFound) {
  testsupport::TempDir dir;
  auto db = datastore::SqliteDatastore::Open(dir.path(), logging::Logger());
  ASSERT_TRUE(db.ok());
  httputil::Router root;
  feature::Routes routes(root);
  AddRoutes(routes, StorageService(**db, logging::Logger()),
            ViewStateStorageService(
                **db,
                [](datastore::Tx&, std::string_view) -> base::Result<datastore::Bucket> {
                  return base::Error("disk I/O error");
                },
                logging::Logger()),
            logging::Logger());
  // Both methods need the bucket, so both must report its error as a 500 with the message
  // unchanged.
  for (const char* method : {"GET", "PUT"}) {
    httputil::Request request;
    request.method = method;
    request.path = "/api/connections/0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8b/view-state";
    request.target = request.path;
    // The body has to be a valid view state, or the PUT could be refused with a 400 before it
    // reaches the bucket function. The GET carries it too.
    request.body = R"({"tab_slots":{"id":"root"}})";
    RecordingWriter w;
    root.ServeHTTP(w, request);
    EXPECT_EQ(w.Status(), 500) << method;
    EXPECT_EQ(w.body(), "disk I/O error\n") << method;
    EXPECT_EQ(w.headers().Get("Content-Type"), "text/plain; charset=utf-8");
  }
}

}  // namespace
}  // namespace zorv::uisettings
