// The handlers of the testing-client routes. Each reads what it needs from
// the shared services; failures answer 500 with the technical-error body
// unless the route says otherwise.
#pragma once

#include "httputil/http.h"
#include "testingclient/services.h"

namespace zorv::testingclient {

using Services = TestingClientServices;
using httputil::Request;
using httputil::ResponseWriter;

void GetTestingClientSettings(const Services& s, ResponseWriter& w, Request& r);
void UpdateTestingClientSettings(const Services& s, ResponseWriter& w, Request& r);

void DeleteAllCollections(const Services& s, ResponseWriter& w, Request& r);
void GetCollections(const Services& s, ResponseWriter& w, Request& r);
void CreateCollection(const Services& s, ResponseWriter& w, Request& r);
void ImportCollection(const Services& s, ResponseWriter& w, Request& r);
void CheckCollectionPath(const Services& s, ResponseWriter& w, Request& r);
void GetCollection(const Services& s, ResponseWriter& w, Request& r);
void DeleteCollection(const Services& s, ResponseWriter& w, Request& r);
void RenameCollection(const Services& s, ResponseWriter& w, Request& r);

// Takes the path as a query value and answers one entry. A file that does not validate is still a
// successful answer, with the reason inside.
void InspectFile(const Services& s, ResponseWriter& w, Request& r);
// Lists what the scanner finds at a relative path of the collection.
void GetCollectionContents(const Services& s, ResponseWriter& w, Request& r);
// Sends the file's raw bytes as a download, whatever its type.
void ReadFile(const Services& s, ResponseWriter& w, Request& r);
// Replaces an existing regular file with the request body; it creates none. The query must carry
// modTime, and a file changed since then is refused unless forceOverride is "true". The answer
// holds the new mod_time for the next save.
void SaveFile(const Services& s, ResponseWriter& w, Request& r);

void CreateManifest(const Services& s, ResponseWriter& w, Request& r);
void SaveManifest(const Services& s, ResponseWriter& w, Request& r);
void ReadManifest(const Services& s, ResponseWriter& w, Request& r);
void ValidateManifest(const Services& s, ResponseWriter& w, Request& r);

}  // namespace zorv::testingclient
