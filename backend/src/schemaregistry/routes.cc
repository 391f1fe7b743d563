/*
 * Connects three HTTP routes to the registry and the validator. Each handler takes its input from
 * the query, path or body, makes one call and writes the answer. The connectionID in the paths is
 * not read, as the schemas are the same for every connection.
 */
#include "schemaregistry/routes.h"

#include "httputil/respond.h"
#include "schemaregistry/dto.h"
#include "schemaregistry/registry.h"
#include "schemaregistry/validate.h"

namespace zorv::schemaregistry {
namespace {

using httputil::Request;
using httputil::ResponseWriter;

void Search(ResponseWriter& w, Request& r) {
  auto names = SearchSchemas(r.Query("search"));
  if (!names.ok()) return httputil::SendTechnicalError(w, names.error());
  httputil::SendJSON(w, SchemaSearchResponseToDTO(*names));
}

// Names are looked up in the embedded set only; a name outside it (a path
// form among them) is not found.
void Get(ResponseWriter& w, Request& r) {
  auto text = SchemaText(r.PathParam("name"));
  if (!text.ok()) {
    return httputil::SendPlainError(w, text.error().message(), text.error().kind());
  }
  // The stored text is sent as it stands, without parsing it again. The header has to be set
  // before WriteHeader.
  w.Header().Set("Content-Type", "application/json; charset=utf-8");
  w.WriteHeader(200);
  w.Write(*text);
}

void Validate(ResponseWriter& w, Request& r) {
  // An unknown schema or a malformed body also arrives here as a result, so the client gets valid:
  // false with the reason in errors.
  httputil::SendJSON(w, ValidateSchemaResponseToDTO(ValidateDocument(r.PathParam("name"), r.body)));
}

}  // namespace

void AddRoutes(feature::Routes& routes) {
  routes.Add({
      {"GET", "/api/connections/{connectionID}/schema_registry/schemas", feature::Bind(Search)},
      {"GET", "/api/connections/{connectionID}/schema_registry/schemas/{name}", feature::Bind(Get)},
      {"PUT", "/api/connections/{connectionID}/schema_registry/schemas/{name}/validate", feature::Bind(Validate)},
  });
}

}  // namespace zorv::schemaregistry
